// Semantic versions and version constraints, for the templates' `semver`
// and `semverCompare`.
//
// A version is MAJOR[.MINOR[.PATCH]][-PRERELEASE][+METADATA] with an
// optional leading "v"; missing parts are 0. A constraint is one or more
// alternatives joined by "||", each a list of comparisons separated by
// spaces or commas: an operator (= != > < >= <= ~ ~> ^, or none) and a
// version whose parts may be "x", "X" or "*" wildcards; "A - B" is the range
// ">= A, <= B". Versions with a prerelease satisfy a comparison only when
// its version has one too. Plain values, no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace semver {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, metadata, original;

  // MAJOR.MINOR.PATCH[-PRE][+META].
  std::string String() const;
  // -1, 0 or 1; metadata does not count, a prerelease sorts before its release.
  int Compare(const Version& o) const;
};

// Templates hold versions by reference (absent: no version).
using VersionRef = reflect::Ref<Version>;

// The version a text names; "Invalid Semantic Version" (and the other texts
// of the reference) when it names none.
base::Result<Version> Parse(std::string_view text);

// Whether the version satisfies the constraint; "improper constraint: TEXT"
// when the constraint does not parse.
base::Result<bool> Check(std::string_view constraint, const Version& v);

}  // namespace semver

namespace semver {
// The methods of versions (Major, Compare, IncPatch, ...), for the
// description below.
std::vector<reflect::Method> VersionMethods();
CVX_REFLECT(Version, "semver.Version") {
  r.Private("major", &Version::major)
      .Private("minor", &Version::minor)
      .Private("patch", &Version::patch)
      .Private("pre", &Version::pre)
      .Private("metadata", &Version::metadata)
      .Private("original", &Version::original)
      .Methods(VersionMethods())
      .Stringer([](const Version& v) { return v.String(); });
}
}  // namespace semver
