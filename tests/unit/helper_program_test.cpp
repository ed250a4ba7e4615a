// Where the shell looks for its helper: beside itself, then where the install put it.
#include <gtest/gtest.h>

#include "helper_program.h"

namespace folvo::helper {
namespace {

TEST(HelperProgram, BesideTheProgramThenInstalled) {
  struct Case {
    std::string program;
    std::string installed_relative;
    std::vector<std::string> candidates;
  };
  // The program's own folder is tried first, then installed_relative resolved against that folder
  // with ".." removed lexically: /usr/bin with ../libexec/folvopdf/folvopdf-helper gives
  // /usr/libexec/folvopdf/folvopdf-helper. The program's own file name plays no part.
  const Case cases[] = {
      {"/usr/bin/folvopdf",
       "../libexec/folvopdf/folvopdf-helper",
       {"/usr/bin/folvopdf-helper", "/usr/libexec/folvopdf/folvopdf-helper"}},
      {"/home/ana/folvo/build/folvopdf-automation",
       "../libexec/folvopdf/folvopdf-helper",
       {"/home/ana/folvo/build/folvopdf-helper", "/home/ana/folvo/libexec/folvopdf/folvopdf-helper"}},
      {"/opt/folvo/bin/folvopdf",
       "../lib/folvopdf/folvopdf-helper",
       {"/opt/folvo/bin/folvopdf-helper", "/opt/folvo/lib/folvopdf/folvopdf-helper"}},
      {"/src/build/bench/folvopdf-bench",
       "../libexec/folvopdf/folvopdf-helper",
       {"/src/build/bench/folvopdf-helper", "/src/build/libexec/folvopdf/folvopdf-helper"}},
  };
  for (const auto& c : cases) {
    // The whole vector is compared, so the order of the candidates is part of the result.
    EXPECT_EQ(candidates(c.program, c.installed_relative), c.candidates) << c.program;
  }
}

}  // namespace
}  // namespace folvo::helper
