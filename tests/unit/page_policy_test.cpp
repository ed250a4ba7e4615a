/*
 * Checks how Content-Security-Policy strings are built. page_policy adds script hashes to the
 * script-src directive of a configured policy, and asset_policy picks a policy for each asset from
 * its key and media type. Whole strings are compared, so directive order and spacing are part of
 * what is tested.
 */
#include <gtest/gtest.h>

#include "assets/page_policy.h"
#include "identity.h"

namespace {

using folvo::assets::page_policy;

TEST(PagePolicy, HashesGoToScriptSrcAndEverythingElseStays) {
  struct Case {
    const char* configured;
    std::vector<std::string_view> hashes;
    const char* expected;
  };
  // Hashes go after the existing script-src sources in the order given, and directives are
  // rejoined with "; " and single spaces. A missing script-src is appended at the end.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      {"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
       {"'sha256-A='", "'sha256-B='"},
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self' 'unsafe-inline'"},
      // Extra blanks and empty pieces are tidied away.
      {"  default-src   'self' ;; script-src 'self';  ",
       {"'sha256-C='"},
       "default-src 'self'; script-src 'self' 'sha256-C='"},
      // A policy without script-src gets one holding just the hashes.
      {"default-src 'self'", {"'sha256-D='"}, "default-src 'self'; script-src 'sha256-D='"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_policy(c.configured, c.hashes), c.expected) << c.configured;
}

TEST(PagePolicy, ConfiguredPolicyAdmitsOnlyTheAppAndTheBridge) {
  // The expected text pins the whole configured policy, so a change to kContentSecurityPolicy must
  // be made here too.
  const std::string policy = page_policy(folvo::kContentSecurityPolicy, {"'sha256-E='"});
  EXPECT_EQ(policy,
            "default-src 'self'; img-src 'self' asset: blob: data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-E='; worker-src 'self' blob:; "
            "connect-src 'self' ipc:");
}

TEST(AssetPolicy, PagesScriptsAndDataEachGetTheirOwn) {
  const std::string configured = "default-src 'self'; script-src 'self'";
  const std::vector<std::string_view> hashes{"'sha256-F='"};
  struct Case {
    const char* key;
    const char* type;
    const char* expected;
  };
  // Here HTML counts as a page only under an .html key. The editor page also forbids frames and
  // framing, while other pages allow framing by the same origin only. The script gets the
  // configured policy with no hashes, and everything else gets the sandboxed policy that allows
  // nothing.
  const Case cases[] = {
      {"/editor/index.html", "text/html",
       "default-src 'self'; script-src 'self' 'sha256-F='; object-src 'none'; form-action 'self'; "
       "frame-src 'none'; frame-ancestors 'none'"},
      {"/en/index.html", "text/html",
       "default-src 'self'; script-src 'self' 'sha256-F='; object-src 'none'; form-action 'self'; "
       "frame-ancestors 'self'"},
      {"/index.html", "text/html",
       "default-src 'self'; script-src 'self' 'sha256-F='; object-src 'none'; form-action 'self'; "
       "frame-ancestors 'self'"},
      // A worker started from a script URL takes the script's policy.
      {"/assets/pdf.worker.min.mjs", "text/javascript", "default-src 'self'; script-src 'self'"},
      {"/pdfjs/cmaps/78-H.bcmap", "application/octet-stream", "default-src 'none'; frame-ancestors 'none'; sandbox"},
      {"/view", "application/json", "default-src 'none'; frame-ancestors 'none'; sandbox"},
      {"/favicon.svg", "image/svg+xml", "default-src 'none'; frame-ancestors 'none'; sandbox"},
      // HTML content under another name is not a page.
      {"/pdfjs/LICENSE", "text/html", "default-src 'none'; frame-ancestors 'none'; sandbox"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folvo::assets::asset_policy(c.key, c.type, configured, hashes), c.expected) << c.key;
  }
}

}  // namespace
