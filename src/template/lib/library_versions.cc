// The version functions of the library: semver and semverCompare.
#include "template/lib/library.h"
#include "template/lib/library_util.h"
#include "template/lib/semver.h"

namespace tmpl::lib {

void AddVersionFuncs(FuncMap& m) {
  m["semver"] = Func::Of([](std::string text) -> base::Result<semver::VersionRef> {
    CVX_ASSIGN(v, semver::Parse(text));
    return semver::VersionRef::Make(std::move(v));
  });
  m["semverCompare"] =
      Func::Of([](std::string constraint, std::string version) -> base::Result<bool> {
        // The constraint is read first: its error wins.
        auto probe = semver::Check(constraint, semver::Version{});
        if (!probe) return probe.error();
        CVX_ASSIGN(v, semver::Parse(version));
        return semver::Check(constraint, v);
      });
}

}  // namespace tmpl::lib
