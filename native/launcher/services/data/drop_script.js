// The drop script: files dropped on any page go to the launcher as the web message
// "korvel-drop" with the File objects beside it. Capture listeners on the window, so that a
// page that handles drops itself (and stops them) still lets the webview accept them.
(function () {
  var bridge = window.chrome && window.chrome.webview;
  var post = bridge && typeof bridge.postMessageWithAdditionalObjects === 'function'
    ? bridge.postMessageWithAdditionalObjects.bind(bridge) : null;
  window.addEventListener('dragover', function (event) { event.preventDefault(); }, true);
  window.addEventListener('drop', function (event) {
    // Without this the webview would navigate to the dropped file.
    event.preventDefault();
    var files = event.dataTransfer && event.dataTransfer.files;
    if (post && files && files.length > 0) post('korvel-drop', files);
  }, true);
})();
