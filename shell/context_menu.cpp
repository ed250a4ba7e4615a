/*
 * Trims WebKit's context menu down to editing actions. The signal handler first removes each item
 * whose stock action is not on the keep list. It then walks the shortened menu again to drop
 * separators that lead, repeat or trail. Finally it tells WebKit whether to suppress a menu left
 * empty.
 */
#include "context_menu.h"

#include <vector>

namespace folvo::context_menu {
namespace {

// Separators are kept here and tidied afterwards; any other stock action not listed, custom items
// included, is removed.
bool keeps(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Items are collected first and removed after the walk, because removing during the walk could
  // invalidate the list node being followed.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (!keeps(entry)) dropped.push_back(entry);
  }
  for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);
  // Separators only between kept items.
  bool previous_separator = true;
  dropped.clear();
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    const bool separator = webkit_context_menu_item_is_separator(entry);
    if (separator && (previous_separator || !item->next)) dropped.push_back(entry);
    previous_separator = separator;
  }
  for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);
  // A trailing separator can survive the walk: in [Copy, sep, sep] the first separator is kept
  // because another item follows it, and only the second is dropped.
  if (webkit_context_menu_get_n_items(menu) > 0 &&
      webkit_context_menu_item_is_separator(webkit_context_menu_last(menu))) {
    webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace

// No user data is passed, so the handler keeps no state from one menu to the next.
void keep_editing_actions(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace folvo::context_menu
