// The font commands: which requests are taken, the family a PDF font's name is looked up by,
// fontconfig's choices among the installed fonts (the packages scripts/setup.sh installs), and
// that a read answers only with a file a match named.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "bridge/commands.h"
#include "bridge/font_lookup.h"
#include "bridge/json.h"
#include "bridge/system_fonts.h"
#include "result_text.h"

namespace folvo::bridge {
namespace {

using folvo::testing::body_of;
using folvo::testing::failure_of;

// Every font call in these tests goes through this helper, so the parser sees a JSON-typed call.
// The refusal after the case loop changes `content_type` on a call built here, to show that the
// type itself is checked.
Call json_call(std::string_view command, std::string body) {
  Call call;
  call.command = std::string(command);
  call.content_type = std::string(kJsonType);
  call.body = std::move(body);
  return call;
}

// The cases expect the following. A subset tag of exactly six upper-case letters and a '+' is
// stripped, but "abcdef+" and the five-letter "ABCDE+" stay. A ",Bold" or "-BoldMT" style suffix
// goes, as do a leading '/' and trailing "MT" or "PSMT" (for example "TimesNewRomanPSMT" gives
// "TimesNewRoman"). A tag with nothing after it ("ABCDEF+") is kept whole, and a name that is only
// a suffix ("-Bold") gives an empty family.
TEST(BridgeFonts, FamilyOfFontName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ABCDEF+Calibri", "Calibri"},
      {"Calibri,Bold", "Calibri"},
      {"/Arial-BoldMT", "Arial"},
      {"ArialMT", "Arial"},
      {"ABCDEF+TimesNewRomanPS-BoldItalicMT", "TimesNewRoman"},
      {"TimesNewRomanPSMT", "TimesNewRoman"},
      {"Helvetica", "Helvetica"},
      {"abcdef+Calibri", "abcdef+Calibri"},  // no subset tag: upper-case letters only
      {"ABCDE+Calibri", "ABCDE+Calibri"},
      {"ABCDEF+", "ABCDEF+"},
      {"-Bold", ""},
      {"", ""},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(family_of_font_name(name), family) << name;
}

TEST(BridgeFonts, MatchArguments) {
  struct Case {
    std::string body;
    std::string family;  // when taken
    // These defaults are what an empty object `{}` yields: sans, not bold, not italic.
    GenericFamily generic = GenericFamily::kSans;
    bool bold = false;
    bool italic = false;
    std::u32string characters;
    std::string refusal;  // empty: taken
  };
  // 128 bytes is one past the 127-byte bound on `name`; the case with 127 'a' is taken.
  const std::string long_name(128, 'a');
  std::string many;
  // This builds 2049 distinct ideographs from U+4E00 upward, each three UTF-8 bytes, which is one
  // past the 2048-character bound on `text`.
  for (char32_t c = 0x4e00; c < 0x4e00 + 2049; ++c) {
    // Six bytes is the most g_unichar_to_utf8 writes for one character.
    char buffer[6];
    many.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), buffer)));
  }
  // The taken cases show that `characters` keeps each character once, in order of first
  // appearance. For example, "日本日語" gives U"日本語" and "a→a" gives U"a→". A null `name` counts as
  // absent, and U+0085 counts as a control character just as '\n' does.
  const Case cases[] = {
      {R"({})", "", GenericFamily::kSans, false, false, U"", ""},
      {R"({"name":"ABCDEF+Calibri,Bold","generic":"serif","bold":true,"italic":true,"text":"日本日語"})", "Calibri",
       GenericFamily::kSerif, true, true, U"日本語", ""},
      {R"({"name":null,"generic":"mono","text":"a→a"})", "", GenericFamily::kMono, false, false, U"a→", ""},
      {R"({"name":")" + std::string(127, 'a') + R"("})", std::string(127, 'a'), GenericFamily::kSans, false, false, U"",
       ""},
      {R"({"name":")" + long_name + R"("})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `name` for command `font.match`: longer than 127 bytes"},
      {R"({"name":"Ari\nal"})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `name` for command `font.match`: holds a control character"},
      {R"({"name":7})", "", {}, false, false, U"", "invalid args `name` for command `font.match`: expected a string"},
      {R"({"generic":"fantasy"})",
       "",
       {},
       false,
       false,
       U"",
       R"(invalid args `generic` for command `font.match`: expected "sans", "serif" or "mono")"},
      {R"({"bold":"yes"})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `bold` for command `font.match`: expected a boolean"},
      {R"({"text":"a\nb"})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `text` for command `font.match`: holds a control character"},
      {R"({"text":"\u0085"})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `text` for command `font.match`: holds a control character"},
      {R"({"text":")" + many + R"("})",
       "",
       {},
       false,
       false,
       U"",
       "invalid args `text` for command `font.match`: more than 2048 characters"},
      {R"({"text":")" + many.substr(0, 3 * 2048) + many.substr(0, 30) + R"("})",
       "",
       {},
       false,
       false,
       std::u32string(),
       "keep"},
      {R"([])", "", {}, false, false, U"", "invalid args `arguments` for command `font.match`: expected a JSON object"},
  };
  for (const auto& c : cases) {
    const auto request = parse_font_match_arguments(json_call("font.match", c.body));
    if (c.refusal == "keep") {
      // 2048 distinct characters, some repeated: taken.
      ASSERT_TRUE(request) << failure_of(request);
      // The text holds the first 2048 ideographs (3 × 2048 bytes) and then the first ten again (30
      // bytes). That is 2058 characters in and 2048 kept, so the bound counts distinct characters.
      EXPECT_EQ(request->characters.size(), 2048u);
      continue;
    }
    // For a taken request, failure_of must yield the empty string for this to pass. The body is
    // cut to 80 bytes so the long-text cases don't flood the output.
    EXPECT_EQ(failure_of(request), c.refusal) << c.body.substr(0, 80);
    if (!request) continue;
    EXPECT_EQ(request->family, c.family);
    EXPECT_EQ(request->generic, c.generic);
    EXPECT_EQ(request->bold, c.bold);
    EXPECT_EQ(request->italic, c.italic);
    // `characters` is converted to a u32string here, so it can be compared with the case's
    // literal.
    EXPECT_EQ(std::u32string(request->characters.begin(), request->characters.end()), c.characters);
  }
  Call bytes = json_call("font.match", "{}");
  bytes.content_type = std::string(kBytesType);
  // The same empty object sent with the bytes content type is refused, so only JSON calls are
  // parsed.
  EXPECT_FALSE(parse_font_match_arguments(bytes));
}

TEST(BridgeFonts, NamedFilesGiveTokensForNamedPathsOnly) {
  NamedFontFiles named;
  const std::string first = named.admit("/usr/share/fonts/a.ttf");
  const std::string second = named.admit("/usr/share/fonts/b.ttf");
  // Tokens are per path: a second admit of the same path gives back the first token rather than a
  // new one.
  EXPECT_NE(first, second);
  EXPECT_EQ(named.admit("/usr/share/fonts/a.ttf"), first);
  EXPECT_EQ(named.path_of(first), "/usr/share/fonts/a.ttf");
  EXPECT_EQ(named.path_of(second), "/usr/share/fonts/b.ttf");
  // path_of answers only tokens it issued. A token shape that was never issued, a path given in
  // place of a token, the empty string and a token with a trailing space are all refused.
  for (const std::string_view token : {"", "face-3", "/usr/share/fonts/a.ttf", "/etc/passwd", "face-1 "}) {
    EXPECT_FALSE(named.path_of(token)) << token;
  }
}

TEST(BridgeFonts, FontFilesAreReadWholeWithinTheirBound) {
  char folder_template[] = "/tmp/folvo-fonts-XXXXXX";
  // g_mkdtemp fills in the XXXXXX in place and returns null on failure, so the folder name is read
  // only after the assert.
  ASSERT_TRUE(g_mkdtemp(folder_template));
  const std::string folder = folder_template;
  const std::string small = folder + "/small.ttf";
  const std::string large = folder + "/large.ttf";
  // The length is passed explicitly because the contents hold NUL bytes.
  ASSERT_TRUE(g_file_set_contents(small.c_str(), "\0\1\0\0font", 8, nullptr));
  // One byte over the bound, sparse.
  FILE* file = std::fopen(large.c_str(), "w");
  ASSERT_TRUE(file);
  // ftruncate extends the file to the size without writing data, so the over-bound file costs
  // almost no disk space.
  ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(kMaxFontFileBytes + 1)), 0);
  std::fclose(file);
  const std::string fifo = folder + "/fifo.ttf";
  // The FIFO and the folder itself are both expected to be refused as "Not a regular file". The
  // missing file is expected to fail with the system's error text.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // The ternary gives "" on failure, so a refused read shows up as a mismatch instead of a
  // dereference of a failed result.
  EXPECT_EQ(read_font_file(small).ok() ? *read_font_file(small) : "", std::string("\0\1\0\0font", 8));
  const std::pair<std::string, std::string> refused[] = {
      {large, "font file too large: " + large},
      {fifo, "failed to open file at path: " + fifo + " with error: Not a regular file"},
      {folder, "failed to open file at path: " + folder + " with error: Not a regular file"},
      {folder + "/none.ttf",
       "failed to open file at path: " + folder + "/none.ttf with error: No such file or directory"},
  };
  for (const auto& [path, text] : refused) EXPECT_EQ(failure_of(read_font_file(path)), text) << path;
  // The head that tells an OpenType file from a bare CFF program.
  EXPECT_EQ(font_file_head(small, 4), std::optional<std::string>(std::string("\0\1\0\0", 4)));
  // Asking for more bytes than the file holds gives the whole file. A missing file gives nullopt
  // rather than an error text.
  EXPECT_EQ(font_file_head(small, 64), std::optional<std::string>(std::string("\0\1\0\0font", 8)));
  EXPECT_EQ(font_file_head(folder + "/none.ttf", 4), std::nullopt);
  // rmdir needs an empty folder, so the three files are removed first.
  for (const auto& path : {small, large, fifo}) std::remove(path.c_str());
  ::rmdir(folder.c_str());
}

// Which of fontconfig's formats the writer embeds: CFF only in an OpenType wrapper.
TEST(BridgeFonts, EmbeddableFontFormats) {
  struct Case {
    std::string_view format;
    std::string head;
    bool embeddable;
  };
  // Per these cases, TrueType is taken by format. CFF is taken only when the head is exactly
  // "OTTO" or "ttcf", so a three-byte "OTT" or an empty head is refused. Type 1, PCF and an empty
  // format name are refused whatever the head.
  const Case cases[] = {
      {"TrueType", std::string("\0\1\0\0", 4), true},
      {"TrueType", "ttcf", true},
      {"CFF", "OTTO", true},
      {"CFF", "ttcf", true},
      {"CFF", std::string("\1\0\4\3", 4), false},  // a bare CFF program
      {"CFF", "OTT", false},
      {"CFF", "", false},
      {"Type 1", "%!PS", false},
      {"PCF", "\1fcp", false},
      {"", "OTTO", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(embeddable_font_format(c.format, c.head), c.embeddable) << c.format << " " << c.head;
}

TEST(BridgeFonts, MatchAnswerJson) {
  FontMatch match;
  match.named = FontFace{"face-1", "Carlito", "Bold", "Carlito-Bold", 0};
  // Each fallback pairs a face with the characters it draws. The quote tests escaping inside the
  // `text` member.
  match.fallbacks.emplace_back(FontFace{"face-2", "Droid Sans Fallback", "Regular", "DroidSansFallback", 2}, U"日\"");
  match.missing.push_back(U'\U0010FFFD');
  EXPECT_EQ(
      font_match_json(match),
      R"({"named":{"token":"face-1","family":"Carlito","style":"Bold","postscriptName":"Carlito-Bold","index":0},)"
      R"("fallbacks":[{"token":"face-2","family":"Droid Sans Fallback","style":"Regular",)"
      R"("postscriptName":"DroidSansFallback","index":2,"text":"日\""}],"missing":"􏿽"})");
  // An empty match still writes all three members: a null named face, an empty array and an empty
  // string.
  EXPECT_EQ(font_match_json(FontMatch{}), R"({"named":null,"fallbacks":[],"missing":""})");
}

// fontconfig's choices among the installed fonts.
TEST(BridgeFonts, InstalledFacesByNameAndByCharacter) {
  // SystemFonts asks the installed fontconfig setup. The expected faces therefore hold only where
  // the fonts named in the table are installed.
  SystemFonts fonts;
  constexpr auto kSans = GenericFamily::kSans;
  constexpr auto kSerif = GenericFamily::kSerif;
  constexpr auto kMono = GenericFamily::kMono;
  struct Case {
    std::string name;
    GenericFamily generic;
    bool bold;
    bool italic;
    std::u32string text;
    std::string named;      // "family style index", empty: no named face
    std::string fallbacks;  // "family[#index]:characters;…"
    std::u32string missing;
  };
  // A fallback lists only characters the named face lacks. Carlito draws all of "Hola", so it has
  // none. Liberation Sans lacks the ideographs, so WenQuanYi draws "日本語" while the Latin letters
  // and space stay with the named face. U+10FFFD is drawn by no face, so it lands in `missing`.
  const Case cases[] = {
      {"ABCDEF+Calibri", kSans, false, false, U"Hola", "Carlito Regular 0", "", U""},
      {"Calibri,Bold", kSans, true, false, U"", "Carlito Bold 0", "", U""},
      {"Calibri-BoldItalic", kSans, true, true, U"", "Carlito Bold Italic 0", "", U""},
      {"Arial-BoldMT", kSans, true, false, U"Ωmega", "Liberation Sans Bold 0", "", U""},
      {"ArialMT", kSans, false, false, U"Tokio 日本語", "Liberation Sans Regular 0", "WenQuanYi Micro Hei:日本語", U""},
      {"TimesNewRomanPSMT", kSerif, false, false, U"", "Liberation Serif Regular 0", "", U""},
      // OpenType faces with CFF outlines: by their own name, and as the alias fontconfig binds.
      {"ABCDEF+NimbusRoman-Bold", kSerif, true, false, U"Łódź", "Nimbus Roman Bold 0", "", U""},
      {"Palatino-Roman", kSerif, false, false, U"", "P052 Roman 0", "", U""},
      {"DancingScript", kSans, false, false, U"", "Dancing Script Regular 0", "", U""},
      // A name fontconfig knows no face or alias for stands for nothing: the generic order draws.
      {"CMR10", kSerif, false, false, U"日", "", "WenQuanYi Micro Hei:日", U""},
      {"", kSans, false, false, U"日\U0010FFFD", "", "WenQuanYi Micro Hei:日", U"\U0010FFFD"},
      // The second face of a collection, for a monospaced run.
      {"", kMono, false, false, U"語", "", "WenQuanYi Micro Hei Mono#1:語", U""},
      // Faces in fontconfig's order, the one that draws most first: Droid Sans Fallback has CJK
      // extension A, which the collection lacks; Georgian from DejaVu Sans.
      {"", kSans, false, false, U"\u3400日\u10d0", "", "Droid Sans Fallback:\u3400日;DejaVu Sans:\u10d0", U""},
  };
  for (const auto& c : cases) {
    FontRequest request;
    // The family is derived from the PDF name as in FamilyOfFontName. For example,
    // "ABCDEF+Calibri" is looked up as "Calibri", which fontconfig binds to Carlito.
    request.family = family_of_font_name(c.name);
    request.generic = c.generic;
    request.bold = c.bold;
    request.italic = c.italic;
    request.characters.assign(c.text.begin(), c.text.end());
    const auto match = fonts.match(request);
    ASSERT_TRUE(match) << failure_of(match);
    const auto& named = match->named;
    // This renders the named face as "family style index" to match the table's `named` column; no
    // named face gives "".
    EXPECT_EQ(named ? named->family + " " + named->style + " " + std::to_string(named->index) : "", c.named) << c.name;
    std::string fallbacks;
    for (const auto& [face, characters] : match->fallbacks) {
      if (!fallbacks.empty()) fallbacks += ";";
      // The index is appended only when it is nonzero, so "#1" marks the second face of a
      // collection and a first face prints bare.
      fallbacks += face.family + (face.index ? "#" + std::to_string(face.index) : "") + ":";
      for (const char32_t ch : characters) {
        char buffer[6];
        fallbacks.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(ch), buffer)));
      }
    }
    EXPECT_EQ(fallbacks, c.fallbacks) << c.name;
    EXPECT_EQ(match->missing, c.missing) << c.name;
  }
}

TEST(BridgeFonts, ReadsOnlyFilesAMatchNamed) {
  Facilities facilities;
  facilities.register_system_fonts();
  const auto refused = facilities.run(json_call("font.read", R"({"token":"face-1"})"));
  // Before any match has named a face, even a well-formed token is refused with kFontNotNamedText.
  EXPECT_EQ(body_of(refused), "failed: " + std::string(kFontNotNamedText));

  const auto matched = facilities.run(json_call("font.match", R"({"name":"ABCDEF+Calibri","text":"日"})"));
  ASSERT_TRUE(matched) << body_of(matched);
  const auto answer = parse_json(matched->body);
  ASSERT_TRUE(answer);
  // The token is read back from the JSON answer, as a page would do, rather than predicted.
  const std::string* token = answer->member("named")->member("token")->as_string();
  ASSERT_TRUE(token);
  const auto read = facilities.run(json_call("font.read", R"({"token":)" + json_quote(*token) + "}"));
  ASSERT_TRUE(read) << body_of(read);
  // A taken read answers with the file's bytes under the bytes content type; the head checked is
  // the TrueType one from the small test file.
  EXPECT_EQ(read->content_type, kBytesType);
  EXPECT_EQ(read->body.substr(0, 4), std::string("\0\1\0\0", 4));  // a TrueType file

  // A path in place of a token, a token that was never issued, a `path` argument and an empty
  // token must all fail, even after a match.
  for (const std::string body : {R"({"token":"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"})",
                                 R"({"token":"face-99"})", R"({"path":"/etc/passwd"})", R"({"token":""})"}) {
    const auto other = facilities.run(json_call("font.read", body));
    EXPECT_FALSE(other) << body;
  }
  // An unissued token fails with the same not-named text as a read made before any match.
  EXPECT_EQ(body_of(facilities.run(json_call("font.read", R"({"token":"face-99"})"))),
            "failed: " + std::string(kFontNotNamedText));

  // Without the facility the commands are not carried out.
  Facilities bare;
  // A Facilities with no fonts registered refuses font commands with the ACL text.
  EXPECT_EQ(body_of(bare.run(json_call("font.match", "{}"))), "failed: Command font.match not allowed by ACL");
}

}  // namespace
}  // namespace folvo::bridge
