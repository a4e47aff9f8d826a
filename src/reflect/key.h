// The key a record field is written under when its description names none
// of its own: the field name with its leading capitals lowered.
//
// A leading run of several capitals is an initialism and lowered whole,
// except that when a lower-case letter follows the run, its last capital
// starts the next word and stays: "HTTPBasicAuthUser" is "httpBasicAuthUser",
// "TLS" is "tls", "ID128Bit" is "id128Bit", "OAuthIntrospection" is
// "oAuthIntrospection". Capitals after the first word are kept
// ("SamplingServerURL" is "samplingServerURL"). A field whose key breaks the
// rule ("SANs" written "sans") gives its key where it is described.
#pragma once

#include <string>
#include <string_view>

namespace reflect {

// The key of a field named `field_name` under the rule above; "" for "".
std::string DerivedKey(std::string_view field_name);

}  // namespace reflect
