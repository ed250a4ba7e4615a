// The main window's title, which follows the editor page's own title ("Informe.pdf — FolvoPDF").
#pragma once

#include <string>
#include <string_view>

namespace folvo::window_title {

// The title for the page's title `page_title`: the window's fixed title when the page has none or
// it is not UTF-8; control characters become spaces and a very long title is cut (at a character)
// with an ellipsis, so a document's name can neither break nor flood the title bar.
std::string for_page_title(std::string_view page_title);

}  // namespace folvo::window_title
