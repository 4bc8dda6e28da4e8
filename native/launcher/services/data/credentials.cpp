// credentials.cpp: SECRET get, set and del. The target name service/account does not tell
// ("a/b","c") from ("a","b/c"), so a credential counts as this account's only when its user
// name is the account: one service never reads, overwrites or deletes another's secret.
#include "launcher/services/data/credentials.h"

#include <windows.h>
#include <wincred.h>

#include <string>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/core/wire_fields.h"

namespace {

// Stores, reads and deletes secrets as generic credentials of the Windows Credential Manager.
// secret_task builds the target name and the account name from the request, hands them to one of
// three functions and sends back the JSON text it returns. Each of them compares the stored user
// name with the account before it uses or changes an existing credential.
constexpr size_t max_secret_bytes = 2560;

// The comparison ignores case, so "Ann" and "ann" are the same account. A credential without a
// user name counts as one with an empty name.
bool same_account(const CREDENTIALW& credential, const std::wstring& account) {
    const wchar_t* user = credential.UserName ? credential.UserName : L"";
    return CompareStringOrdinal(user, -1, account.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A stored credential of that target that belongs to another account.
bool taken_by_other(const std::wstring& target, const std::wstring& account) {
    PCREDENTIALW credential = nullptr;
    // A failed read counts as not taken, whatever the reason; the write or delete that follows
    // then reports its own result.
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return false;
    const bool other = !same_account(*credential, account);
    CredFree(credential);
    return other;
}

std::string read_secret(const std::wstring& target, const std::wstring& account) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return GetLastError() == ERROR_NOT_FOUND ? "{\"ok\":true,\"value\":null}"
                                                 : "{\"ok\":false,\"error\":\"credential read failed\"}";
    std::string value;
    // Both the ownership result and the bytes are taken before CredFree, since the user name and
    // the blob lie in the block it releases.
    const bool mine = same_account(*credential, account);
    if (mine && credential->CredentialBlob)
        value.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    // Another account's credential gets the same reply as a missing one. An own credential with no
    // blob gives an empty string instead of null.
    if (!mine) return "{\"ok\":true,\"value\":null}";
    // Another program's blob need not be UTF-8; the reply must stay valid JSON.
    return "{\"ok\":true,\"value\":" + json_quote(valid_utf8(value)) + "}";
}

std::string write_secret(const std::wstring& target, const std::wstring& account, std::string value) {
    // The limit counts UTF-8 bytes, not characters: 1281 two-byte characters make 2562 bytes and
    // are refused, while exactly 2560 pass. Checking first also keeps the cast to DWORD below from
    // truncating.
    if (value.size() > max_secret_bytes)
        return "{\"ok\":false,\"error\":\"secret too large: " + std::to_string(value.size()) +
               " bytes (Windows Credential Manager allows 2560)\"}";
    // This code stands when the target is taken by another account and CredWriteW is not reached;
    // the reply then ends in "(183)".
    DWORD code = ERROR_ALREADY_EXISTS;
    if (!taken_by_other(target, account)) {
        std::wstring user = account;
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target.c_str());
        credential.CredentialBlobSize = static_cast<DWORD>(value.size());
        credential.CredentialBlob = reinterpret_cast<BYTE*>(value.data());
        // The credential outlasts the logon session and stays on this computer for the same user.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.UserName = user.data();
        // Replaces an existing credential of the same target, which is why the ownership test has
        // to come before it.
        if (CredWriteW(&credential, 0)) return "{\"ok\":true}";
        code = GetLastError();
    }
    return "{\"ok\":false,\"error\":\"credential write failed (" + std::to_string(code) + ")\"}";
}

std::string delete_secret(const std::wstring& target, const std::wstring& account) {
    // The order matters: a credential of another account ends the test before CredDeleteW runs.
    // Deleting something absent succeeds too, so a repeated del gives the same reply.
    if (taken_by_other(target, account) || CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) ||
        GetLastError() == ERROR_NOT_FOUND)
        return "{\"ok\":true}";
    return "{\"ok\":false,\"error\":\"credential delete failed\"}";
}

}  // namespace

void secret_task(webview_t, TaskRequest& record) {
    const auto fields = split_tabs(record.second);
    const std::string operation = tab_field(fields, 0);
    const std::string service = unescape_arg(tab_field(fields, 1));
    const std::string account = unescape_arg(tab_field(fields, 2));
    // Service "mail" and account "ann" give the target "mail/ann". The account is also passed
    // separately, because it cannot be recovered from the joined name.
    const std::wstring target = to_wide(service + "/" + account);
    const std::wstring user = to_wide(account);
    if (operation == "get") return send_reply(record.first, read_secret(target, user));
    if (operation == "set") return send_reply(record.first, write_secret(target, user, unescape_arg(tab_field(fields, 3))));
    if (operation == "del") return send_reply(record.first, delete_secret(target, user));
    reply_error(record.first, "unknown op");
}
