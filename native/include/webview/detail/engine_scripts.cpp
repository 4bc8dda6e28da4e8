// engine_scripts.cpp: the text of the page bridge object window.__webview__.
#include "webview/detail/engine_scripts.h"

namespace webview::detail {

namespace {

// Holds the page bridge as two halves of script text that close around one function expression,
// and bridge_script joins them. In the page, call files a promise under a random id and posts id,
// method and params as one JSON text. onReply looks the id up, removes it and settles the promise
// by status. onBind adds a window property that runs call with the bound name as its first
// argument.
constexpr std::string_view bridge_head = R"js((function() {
  'use strict';
  // id -> {resolve, reject} of the call's promise; an entry goes when its reply arrives.
  var pending = new Map();
  var hasOwn = Object.prototype.hasOwnProperty;
  var bridge = {
    generateId: function() {
      var crypto = window.crypto || window.msCrypto;
      var bytes = new Uint8Array(16);
      crypto.getRandomValues(bytes);
      var id = '';
      for (var i = 0; i < bytes.length; i++) {
        id += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
      }
      return id;
    },
    post: function(message) {
      return ()js";

// The promise is filed before post runs, so its entry is there whenever the reply comes. A second
// reply for the same id finds no entry and throws.
constexpr std::string_view bridge_tail = R"js()(message);
    },
    call: function(method) {
      var params = Array.prototype.slice.call(arguments, 1);
      var id = bridge.generateId();
      var promise = new Promise(function(resolve, reject) {
        pending.set(id, {resolve: resolve, reject: reject});
      });
      bridge.post(JSON.stringify({id: id, method: method, params: params}));
      return promise;
    },
    onReply: function(id, status, result) {
      var entry = pending.get(id);
      if (!entry) {
        throw new Error('No pending call ' + id);
      }
      pending.delete(id);
      if (result !== undefined) {
        try {
          result = JSON.parse(result);
        } catch (e) {
          entry.reject(new Error('Failed to parse binding result as JSON'));
          return;
        }
      }
      if (status === 0) {
        entry.resolve(result);
      } else {
        entry.reject(result);
      }
    },
    onBind: function(name) {
      if (hasOwn.call(window, name)) {
        throw new Error('Property "' + name + '" already exists');
      }
      window[name] = bridge.call.bind(bridge, name);
    },
    onUnbind: function(name) {
      if (!hasOwn.call(window, name)) {
        throw new Error('Property "' + name + '" does not exist');
      }
      delete window[name];
    }
  };
  window.__webview__ = bridge;
})();)js";

}  // namespace

// post_fn goes in unescaped between the parentheses, so it must be a complete function expression;
// a trailing semicolon would break the whole script.
std::string bridge_script(std::string_view post_fn) {
    std::string out;
    out.reserve(bridge_head.size() + post_fn.size() + bridge_tail.size());
    out += bridge_head;
    out += post_fn;
    out += bridge_tail;
    return out;
}

}  // namespace webview::detail
