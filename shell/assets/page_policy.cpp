/*
 * Builds content security policy strings. page_policy splits a configured policy on ";" into
 * directives, each a name and its space-separated sources. It appends the given script hashes to
 * "script-src", adding that directive at the end when it is absent, and joins the directives again
 * with "; ". asset_policy picks the policy for one asset from its key and media type. It builds on
 * page_policy for pages and scripts and returns a fixed deny-all policy for anything else.
 */
#include "assets/page_policy.h"

#include <utility>

namespace folvo::assets {
namespace {

// Only spaces, tabs, line ends and form feeds are stripped; the result is a view into `text`.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on single spaces only, dropping the empty words that runs of spaces leave, so "a  b"
// gives {"a", "b"}; a tab is not a separator.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find(' ', start);
    const auto word = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!word.empty()) out.push_back(word);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string page_policy(std::string_view configured, const std::vector<std::string_view>& script_hashes) {
  // Directives keep the order in which the configuration names them.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> directives;
  std::size_t start = 0;
  // The `<=` lets the text after the last ";" count as a piece. So "a; b" gives "a" and "b", while
  // the empty pieces from ";;" or a trailing ";" are skipped.
  while (start <= configured.size()) {
    const auto end = configured.find(';', start);
    const auto piece = trim(configured.substr(start, end == std::string_view::npos ? end : end - start));
    if (!piece.empty()) {
      auto parts = words(piece);
      // A trimmed, non-empty piece starts with a non-blank character, so `parts` always has a
      // first word to take as the name.
      const auto name = parts.front();
      parts.erase(parts.begin());
      directives.emplace_back(name, std::move(parts));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  if (!script_hashes.empty()) {
    // Only the first "script-src" gets the hashes; a repeated directive is kept as a separate
    // entry.
    auto script_src = directives.begin();
    while (script_src != directives.end() && script_src->first != "script-src") ++script_src;
    if (script_src == directives.end()) {
      directives.emplace_back("script-src", std::vector<std::string_view>{});
      script_src = std::prev(directives.end());
    }
    // Hashes go after the configured sources, without removing duplicates.
    script_src->second.insert(script_src->second.end(), script_hashes.begin(), script_hashes.end());
  }

  std::string policy;
  for (const auto& [name, sources] : directives) {
    // For example, "default-src 'self';script-src  'self'" with hash h becomes "default-src
    // 'self'; script-src 'self' h".
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (const auto& source : sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

std::string asset_policy(std::string_view key, std::string_view media_type, std::string_view configured,
                         const std::vector<std::string_view>& script_hashes) {
  if (key.ends_with(".html")) {
    std::string policy = page_policy(configured, script_hashes);
    policy += "; object-src 'none'; form-action 'self'";
    policy += key == kEditorPageKey ? "; frame-src 'none'; frame-ancestors 'none'" : "; frame-ancestors 'self'";
    return policy;
  }
  // A script gets the configured policy with no hashes added.
  if (media_type == "text/javascript") return page_policy(configured, {});
  return "default-src 'none'; frame-ancestors 'none'; sandbox";
}

}  // namespace folvo::assets
