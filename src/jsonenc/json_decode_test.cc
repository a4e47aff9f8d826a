/*
 * Tests decoding by passing each decoded record back through Marshal, so every expected output is
 * the encoder's rendering of what Unmarshal stored. DecodesByKey covers nested records, maps,
 * lists, references, unknown keys, case-insensitive keys, durations given as text, and nulls.
 * RefusesWhatTheRecordCannotHold pins the exact error text for values of the wrong JSON type, and
 * only the "json: " prefix for a truncated document. Outer embeds Base without a key, so "name"
 * sits at Outer's own level, and it holds Inner both by reference and as map values.
 */
#include "jsonenc/json_decode.h"

#include <gtest/gtest.h>

#include "jsonenc/json_encode.h"

namespace jsonenc {
namespace {

// Both fields carry omitempty, so an Inner with nothing set encodes as {}. That is what the "empty
// section kept" case relies on.
struct Inner {
  reflect::Int Port = 0;
  reflect::Duration Wait;
};
CVX_REFLECT(Inner, "demo.Inner") {
  r.Field("Port", &Inner::Port, R"(json:"port,omitempty")");
  r.Field("Wait", &Inner::Wait, R"(json:"wait,omitempty")");
}

// Embedded through r.Embed with no key of its own, so its "name" is written and read at Outer's
// level rather than under a nested object.
struct Base {
  std::string Name;
};
CVX_REFLECT(Base, "demo.Base") {
  r.Field("Name", &Base::Name, R"(json:"name,omitempty")");
}

struct Outer {
  Base Embedded;
  reflect::Ref<Inner> Section;
  std::map<std::string, Inner> Named;
  std::vector<std::string> Tags;
  // Its annotation has no omitempty, so an unset Flag is written as "flag":null in every expected
  // output that gives it no value.
  reflect::Ref<bool> Flag;
  double Ratio = 0;
};
CVX_REFLECT(Outer, "demo.Outer") {
  r.Embed("Base", &Outer::Embedded);
  r.Field("Section", &Outer::Section, R"(json:"section,omitempty")");
  r.Field("Named", &Outer::Named, R"(json:"named,omitempty")");
  r.Field("Tags", &Outer::Tags, R"(json:"tags,omitempty")");
  r.Field("Flag", &Outer::Flag, R"(json:"flag")");
  r.Field("Ratio", &Outer::Ratio, R"(json:"ratio,omitempty")");
}

TEST(JSONDecodeTest, DecodesByKey) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;  // the record encoded again
  };
  // "nulls" shows that a JSON null leaves each field unset, so omitempty drops them again.
  // "duration as text" turns "1m30s" into 90 s, which is 90000000000 ns.
  const Case cases[] = {
      {"every kind",
       R"({"name":"a","section":{"port":80,"wait":1500000000},"named":{"x":{"port":1}},)"
       R"("tags":["t"],"flag":false,"ratio":0.5})",
       R"({"name":"a","section":{"port":80,"wait":1500000000},"named":{"x":{"port":1}},)"
       R"("tags":["t"],"flag":false,"ratio":0.5})"},
      {"unknown keys ignored", R"({"other":{"deep":[1,2]},"name":"b"})",
       R"({"name":"b","flag":null})"},
      {"keys without regard to case", R"({"NAME":"c","Section":{"Port":2}})",
       R"({"name":"c","section":{"port":2},"flag":null})"},
      {"duration as text", R"({"section":{"wait":"1m30s"}})",
       R"({"section":{"wait":90000000000},"flag":null})"},
      {"nulls", R"({"section":null,"tags":null,"name":null,"flag":null})", R"({"flag":null})"},
      {"empty section kept", R"({"section":{}})", R"({"section":{},"flag":null})"},
  };
  for (const Case& c : cases) {
    // A fresh record per case keeps fields from an earlier case out of this case's re-encoded
    // output.
    Outer record;
    auto decoded = Unmarshal(c.in, reflect::ValueOf(record));
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    auto again = Marshal(reflect::ValueOf(record));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, c.out) << c.name;
  }
}

TEST(JSONDecodeTest, RefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* in;
    const char* error;
  };
  // Each message names the JSON path from the record type downward, such as Outer.section.port,
  // and the type the value could not become.
  const Case cases[] = {
      {R"({"section":"text"})",
       "json: cannot unmarshal string into Go struct field Outer.section of type demo.Inner"},
      {R"({"section":{"port":1.5}})",
       "json: cannot unmarshal number into Go struct field Outer.section.port of type int"},
      {R"({"section":{"wait":"soon"}})",
       "json: cannot unmarshal string into Go struct field Outer.section.wait of type "
       "types.Duration"},
      {R"({"tags":[1]})",
       "json: cannot unmarshal number into Go struct field Outer.tags of type string"},
      {R"([])", "json: cannot unmarshal array into Go value of type demo.Outer"},
  };
  for (const Case& c : cases) {
    Outer record;
    auto decoded = Unmarshal(c.in, reflect::ValueOf(record));
    ASSERT_FALSE(decoded) << c.in;
    EXPECT_EQ(decoded.error().message(), c.error);
  }
  Outer record;
  // The rest of the message for a truncated document is not pinned, only its prefix.
  auto broken = Unmarshal("{", reflect::ValueOf(record));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message().substr(0, 6), "json: ");
}

}  // namespace
}  // namespace jsonenc
