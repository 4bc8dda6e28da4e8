// winrt_abi.h: the few Windows Runtime interfaces behind toasts and Windows Hello, in vtable
// slot order. mingw-w64 10 has no Windows.UI.Notifications, Windows.Data.Xml.Dom or
// Windows.Security.Credentials.UI headers, and its templates carry no IIDs for the
// instantiations used here (its IAsyncOperation even declares GetResults with one pointer too
// many), so each instantiation is declared as a plain interface under its own name.
// Declarations stop at the last slot the launcher calls; webview2_abi_test pins them.
#pragma once
#include "webview/detail/com.h"

#include <windows.h>
#include <unknwn.h>
#include <inspectable.h>
#include <hstring.h>
#include <asyncinfo.h>
#include <eventtoken.h>

namespace winrt_abi {

struct IToastNotification;
struct IToastNotifier;
struct IAsyncOperation_UserConsentVerifierAvailability;
struct IAsyncOperation_UserConsentVerificationResult;

enum UserConsentVerifierAvailability : INT32 {
    UserConsentVerifierAvailability_Available = 0,
    UserConsentVerifierAvailability_DeviceNotPresent = 1,
    UserConsentVerifierAvailability_NotConfiguredForUser = 2,
    UserConsentVerifierAvailability_DisabledByPolicy = 3,
    UserConsentVerifierAvailability_DeviceBusy = 4,
};

enum UserConsentVerificationResult : INT32 {
    UserConsentVerificationResult_Verified = 0,
    UserConsentVerificationResult_DeviceNotPresent = 1,
    UserConsentVerificationResult_NotConfiguredForUser = 2,
    UserConsentVerificationResult_DisabledByPolicy = 3,
    UserConsentVerificationResult_DeviceBusy = 4,
    UserConsentVerificationResult_RetriesExhausted = 5,
    UserConsentVerificationResult_Canceled = 6,
};

// Windows.Foundation.PropertyType; only String is looked at.
enum PropertyType : INT32 {
    PropertyType_String = 12,
};

// Windows.Data.Xml.Dom.XmlDocument's default interface: only passed along, no slot called.
COM_INTERFACE_ID(IXmlDocument, {0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}})
struct IXmlDocument : public IInspectable {};

COM_INTERFACE_ID(IXmlDocumentIO, {0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}})
struct IXmlDocumentIO : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

COM_INTERFACE_ID(IToastNotificationFactory, {0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}})
struct IToastNotificationFactory : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** notification) = 0;
};

// ITypedEventHandler<ToastNotification*, IInspectable*>: the Activated handler. A delegate,
// so it derives from IUnknown and Invoke is slot 3.
COM_INTERFACE_ID(ITypedEventHandler_ToastNotification_IInspectable, {0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}})
struct ITypedEventHandler_ToastNotification_IInspectable : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// The handlers of Dismissed and Failed and the IReference<DateTime> are never made here:
// pointers to IUnknown/IInspectable stand in for them.
COM_INTERFACE_ID(IToastNotification, {0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}})
struct IToastNotification : public IInspectable {  // slots 6-12
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventRegistrationToken* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(ITypedEventHandler_ToastNotification_IInspectable* handler, EventRegistrationToken* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken cookie) = 0;
};

COM_INTERFACE_ID(IToastNotificationManagerStatics, {0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}})
struct IToastNotificationManagerStatics : public IInspectable {  // slots 6-7
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** notifier) = 0;
};

COM_INTERFACE_ID(IToastNotifier, {0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}})
struct IToastNotifier : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

COM_INTERFACE_ID(IToastActivatedEventArgs, {0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}})
struct IToastActivatedEventArgs : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;  // caller deletes it
};

// Windows 10 1903 and later. The value set it gives is reached through IMap below.
COM_INTERFACE_ID(IToastActivatedEventArgs2, {0xAB7DA512, 0xCC61, 0x568E, {0x81, 0xBE, 0x30, 0x4A, 0xC3, 0x10, 0x38, 0xFA}})
struct IToastActivatedEventArgs2 : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE get_UserInput(IInspectable** value) = 0;
};

// No methods of its own: lookups go through a QueryInterface for the IMap.
COM_INTERFACE_ID(IPropertySet, {0x8A43ED9F, 0xF4E6, 0x4421, {0xAC, 0xF9, 0x1D, 0xAB, 0x29, 0x86, 0x82, 0x0C}})
struct IPropertySet : public IInspectable {};

// IMap<HSTRING, IInspectable*>
COM_INTERFACE_ID(IMap_HSTRING_IInspectable, {0x1B0D3570, 0x0877, 0x5EC2, {0x8A, 0x2C, 0x3B, 0x95, 0x39, 0x50, 0x6A, 0xCA}})
struct IMap_HSTRING_IInspectable : public IInspectable {  // slot 6
    virtual HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) = 0;
};

COM_INTERFACE_ID(IPropertyValue, {0x4BD682DD, 0x7554, 0x40E9, {0x9A, 0x9B, 0x82, 0x65, 0x4E, 0xDE, 0x7E, 0x62}})
struct IPropertyValue : public IInspectable {  // slots 6-19
    virtual HRESULT STDMETHODCALLTYPE get_Type(PropertyType* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsNumericScalar(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt8(BYTE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt16(INT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt16(UINT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt32(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt32(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt64(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt64(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSingle(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDouble(DOUBLE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChar16(WCHAR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolean(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) = 0;  // caller deletes it
};

// IAsyncOperationCompletedHandler<UserConsentVerifierAvailability>: a delegate (IUnknown base).
COM_INTERFACE_ID(IAsyncOperationCompletedHandler_UserConsentVerifierAvailability, {0x28988174, 0xACE2, 0x5C15, {0xA0, 0xDF, 0x58, 0x0A, 0x26, 0xD9, 0x42, 0x94}})
struct IAsyncOperationCompletedHandler_UserConsentVerifierAvailability : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation_UserConsentVerifierAvailability* asyncInfo, AsyncStatus status) = 0;
};

// IAsyncOperation<UserConsentVerifierAvailability>; GetResults writes one 32-bit enum.
COM_INTERFACE_ID(IAsyncOperation_UserConsentVerifierAvailability, {0xDDD384F3, 0xD818, 0x5D83, {0xAB, 0x4B, 0x32, 0x11, 0x9C, 0x28, 0x58, 0x7C}})
struct IAsyncOperation_UserConsentVerifierAvailability : public IInspectable {  // slots 6-8
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler_UserConsentVerifierAvailability* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler_UserConsentVerifierAvailability** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(UserConsentVerifierAvailability* results) = 0;
};

// IAsyncOperationCompletedHandler<UserConsentVerificationResult>: a delegate (IUnknown base).
COM_INTERFACE_ID(IAsyncOperationCompletedHandler_UserConsentVerificationResult, {0x0CFFC6C9, 0x4C2B, 0x5CD4, {0xB3, 0x8C, 0x7B, 0x8D, 0xF3, 0xFF, 0x5A, 0xFB}})
struct IAsyncOperationCompletedHandler_UserConsentVerificationResult : public IUnknown {  // slot 3
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation_UserConsentVerificationResult* asyncInfo, AsyncStatus status) = 0;
};

// IAsyncOperation<UserConsentVerificationResult>; GetResults writes one 32-bit enum.
COM_INTERFACE_ID(IAsyncOperation_UserConsentVerificationResult, {0xFD596FFD, 0x2318, 0x558F, {0x9D, 0xBE, 0xD2, 0x1D, 0xF4, 0x37, 0x64, 0xA5}})
struct IAsyncOperation_UserConsentVerificationResult : public IInspectable {  // slots 6-8
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler_UserConsentVerificationResult* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler_UserConsentVerificationResult** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(UserConsentVerificationResult* results) = 0;
};

COM_INTERFACE_ID(IUserConsentVerifierStatics, {0xAF4F3F91, 0x564C, 0x4DDC, {0xB8, 0xB5, 0x97, 0x34, 0x47, 0x62, 0x7C, 0x65}})
struct IUserConsentVerifierStatics : public IInspectable {  // slots 6-7
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(IAsyncOperation_UserConsentVerifierAvailability** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message, IAsyncOperation_UserConsentVerificationResult** result) = 0;
};

}  // namespace winrt_abi
