// The installed fonts through fontconfig: the face that stands for a PDF font's family (its own
// or a metric-compatible alias, "Calibri" → Carlito, "Arial" → Liberation Sans), the faces that
// draw the characters it lacks, and the bytes of the files fontconfig named, and of no other.
#pragma once

#include <mutex>
#include <string>

#include "bridge/call.h"
#include "bridge/font_lookup.h"
#include "result.h"

typedef struct _FcConfig FcConfig;

namespace folvo::bridge {

class SystemFonts {
 public:
  SystemFonts() = default;
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;
  ~SystemFonts();

  // fontconfig's choices for `request`. Only scalable faces the writer embeds (TrueType, and
  // OpenType with CFF outlines: embeddable_font_format) that are no variable font and whose file
  // is a regular file of at most kMaxFontFileBytes are offered.
  Result<FontMatch> match(const FontRequest& request);
  // The bytes of the file behind `token`, a token a match of this object gave out.
  Result<std::string> read(std::string_view token) const;

  // The commands: a match's arguments to its JSON answer, a read's token to the file's bytes.
  Result<Reply> match_command(const Call& call);
  Result<Reply> read_command(const Call& call) const;

 private:
  Result<FcConfig*> config();

  std::mutex mutex_;  // fontconfig's configuration is used by one call at a time
  FcConfig* config_ = nullptr;
  NamedFontFiles named_;
};

}  // namespace folvo::bridge
