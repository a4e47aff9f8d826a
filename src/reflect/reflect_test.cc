/*
 * Tests the reflection layer on three demo records: Settings embeds Common and holds a list, a map
 * and an optional reference of Section, two durations and a private field, while Limits gives
 * defaults field by field. The tests check the descriptions TypeOf builds, then read and write
 * records through Value views, fill defaults, deep-copy generic documents held in Any, call a
 * registered method and run ValidateTag over good and bad annotations.
 */
#include "reflect/reflect.h"

#include <gtest/gtest.h>

#include "reflect/tag.h"

namespace demo {

// Because Section offers SetDefaults, TypeOf records set_defaults for it, which makes HasDefaults
// true and lets a fresh Kube section be filled.
struct Section {
  std::string Namespace;
  reflect::Int Port = 0;
  void SetDefaults() {
    Namespace = "default";
    Port = 9000;
  }
};
CVX_REFLECT(Section, "demo.Section") {
  r.Field("Namespace", &Section::Namespace, R"(description:"Name space" label:"allowEmpty")");
  r.Field("Port", &Section::Port);
}

struct Common {
  std::string Cluster;
};
CVX_REFLECT(Common, "demo.Common") {
  r.Field("Cluster", &Common::Cluster);
}

struct Settings {
  Common Base;
  bool Force = false;
  std::vector<std::string> Hosts;
  std::map<std::string, Section> Named;
  reflect::Ref<Section> Kube;
  reflect::StdDuration Timeout{};
  reflect::Duration Grace;
  int hidden = 0;
};
// The order of these lines fixes the field indices the first test uses (Common 0 through hidden
// 7), so reordering them breaks its assertions.
CVX_REFLECT(Settings, "demo.Settings") {
  r.Embed("Common", &Settings::Base);
  r.Field("Force", &Settings::Force, R"(description:"Force it")");
  r.Field("Hosts", &Settings::Hosts);
  r.Field("Named", &Settings::Named);
  r.Field("Kube", &Settings::Kube, R"(label:"allowEmpty")");
  r.Field("Timeout", &Settings::Timeout);
  r.Field("Grace", &Settings::Grace);
  r.Private("hidden", &Settings::hidden);
  // A method is stored in methods, not fields, so it does not count among the eight fields.
  r.Method("HostCount",
           [](const Settings& s) { return static_cast<reflect::Int>(s.Hosts.size()); });
}

// Defaults given field by field, where the record is described.
struct Limits {
  reflect::Int Burst = 0;
  std::string Mode;
  bool Strict = false;
};
CVX_REFLECT(Limits, "demo.Limits") {
  // The fourth argument installs set_default; Strict has none, so SetDefaults leaves it untouched.
  r.Field("Burst", &Limits::Burst, "", [](reflect::Int& burst) { burst = 10; });
  r.Field("Mode", &Limits::Mode, "", [](std::string& mode) { mode = "keep"; });
  r.Field("Strict", &Limits::Strict);
}

}  // namespace demo

namespace reflect {
namespace {

TEST(ReflectTest, DescribesRecordsFieldByField) {
  const Type* t = TypeOf<demo::Settings>();
  ASSERT_EQ(t->kind, Kind::kStruct);
  EXPECT_EQ(t->name, "demo.Settings");
  // The private field counts too, marked not exported at index 7.
  ASSERT_EQ(t->fields.size(), 8u);
  EXPECT_TRUE(t->fields[0].embedded);
  EXPECT_FALSE(t->fields[7].exported);
  EXPECT_EQ(t->fields[2].type->name, "[]string");
  EXPECT_EQ(t->fields[3].type->name, "map[string]demo.Section");
  EXPECT_EQ(t->fields[4].type->name, "*demo.Section");
  EXPECT_EQ(t->fields[4].type->elem, TypeOf<demo::Section>());
  EXPECT_EQ(t->fields[5].type->special, Special::kStdDuration);
  EXPECT_EQ(t->fields[6].type->special, Special::kProxyDuration);
  EXPECT_EQ(t->fields[4].Get("label"), "allowEmpty");
  EXPECT_EQ(TypeOf<demo::Section>()->fields[0].Get("description"), "Name space");
  EXPECT_FALSE(t->fields[1].Lookup("label").has_value());
  EXPECT_TRUE(HasDefaults(TypeOf<demo::Section>()));
  // Settings declares no SetDefaults and none of its registrations gives a default.
  EXPECT_FALSE(HasDefaults(t));
  EXPECT_EQ(KindName(TypeOf<Int>()->kind), "int");
  EXPECT_EQ(KindName(TypeOf<std::uint16_t>()->kind), "uint16");
  EXPECT_EQ(KindName(TypeOf<float>()->kind), "float32");
}

TEST(ReflectTest, ReadsAndWritesThroughValues) {
  demo::Settings s;
  Value v = ValueOf(s);
  // FieldByName searches the embedded Common, so "Cluster" reaches s.Base.Cluster.
  v.FieldByName("Cluster").SetString("prod");  // through the embedded record
  EXPECT_EQ(s.Base.Cluster, "prod");
  v.FieldByName("Force").SetBool(true);
  EXPECT_TRUE(s.Force);
  Value hosts = v.FieldByName("Hosts");
  // Resize grows the vector with empty texts, so element 0 stays "".
  hosts.Resize(2);
  hosts.Index(1).SetString("b");
  EXPECT_EQ(s.Hosts, (std::vector<std::string>{"", "b"}));

  Value kube = v.FieldByName("Kube");
  EXPECT_TRUE(kube.IsNil());
  // PtrNew emplaces a new Section in s.Kube and returns a view of it; SetDefaults then runs
  // Section::SetDefaults and reports true.
  Value fresh = kube.PtrNew();
  EXPECT_TRUE(fresh.SetDefaults());
  EXPECT_EQ(s.Kube->Namespace, "default");
  EXPECT_EQ(s.Kube->Port, 9000);

  Value named = v.FieldByName("Named");
  // MapInsert creates a zero Section under "x" before Port is set.
  named.MapInsert("x").FieldByName("Port").SetInt(5);
  EXPECT_EQ(s.Named["x"].Port, 5);
  EXPECT_FALSE(named.MapIndex("y").IsValid());
  EXPECT_EQ(named.MapKeys(), std::vector<std::string>{"x"});

  // SetInt writes the proxy duration's nanos directly: 3 stays 3, not three seconds.
  v.FieldByName("Grace").SetInt(3);
  EXPECT_EQ(s.Grace.nanos, 3);

  // Copies are deep: a copied record does not share its sections.
  demo::Settings copy = s;
  copy.Kube->Port = 1;
  EXPECT_EQ(s.Kube->Port, 9000);
}

TEST(ReflectTest, FieldDefaultsFillOnlyWhenAsked) {
  EXPECT_TRUE(HasDefaults(TypeOf<demo::Limits>()));
  demo::Limits limits;  // a record made in code keeps its zero values
  EXPECT_EQ(limits.Burst, 0);
  limits.Strict = true;
  limits.Mode = "drop";
  // Each set_default overwrites its field: Burst 0 becomes 10 and Mode "drop" becomes "keep".
  EXPECT_TRUE(ValueOf(limits).SetDefaults());
  EXPECT_EQ(limits.Burst, 10);
  EXPECT_EQ(limits.Mode, "keep");
  EXPECT_TRUE(limits.Strict);  // a field without a default is left as it is
  // The zero Value has nothing to fill, so the result is false.
  EXPECT_FALSE(Value{}.SetDefaults());
}

TEST(ReflectTest, AnyOwnsValuesOfEveryType) {
  Dict doc;
  doc["n"] = Any::Of(2.5);
  doc["list"] = Any::Of(List{Any::Of(std::string("a")), Any()});
  Any a = Any::Of(doc);
  // Copying clones through the type's clone, so erasing from b leaves a with both keys.
  Any b = a;  // deep copy
  b.As<Dict>()->erase("n");
  EXPECT_EQ(a.As<Dict>()->size(), 2u);
  // MapIndex yields the Any stored under "list"; Elem unwraps it to the List inside.
  Value list = a.value().MapIndex("list").Elem();
  ASSERT_EQ(list.kind(), Kind::kSlice);
  EXPECT_EQ(list.Index(0).Elem().String(), "a");
  EXPECT_TRUE(list.Index(1).IsNil());

  demo::Settings s;
  s.Hosts = {"a", "b", "c"};
  const Method* m = TypeOf<demo::Settings>()->FindMethod("HostCount");
  ASSERT_NE(m, nullptr);
  // call gets the receiver's address and no arguments; its Any holds an Int of 3.
  EXPECT_EQ(*m->call(&s, {})->As<Int>(), 3);
}

TEST(ReflectTest, AnnotationsAreCheckedWhenRecordsAreDescribed) {
  struct Case {
    const char* tag;
    const char* error;  // empty: valid
  };
  // Each case pairs an annotation with the exact text ValidateTag must fail with.
  const Case cases[] = {
      {"", ""},
      {R"(description:"Name of the cluster")", ""},
      {R"(json:"id,omitempty" yaml:"id" toml:"-")", ""},
      {R"(description:"a \"quoted\" word" label:"allowEmpty")", ""},
      {R"(label-slice-as-struct:"server" file:"allowEmpty" text:" CN " env:"CN")", ""},
      {R"(descripton:"Name of the cluster")", R"(unknown key "descripton")"},
      {R"(description: "spaced")", R"(value of "description" is not quoted)"},
      {R"(description:"unclosed)", R"(value of "description" is not closed)"},
      {R"(json:"a"yaml:"a")", R"(expected one space after the value of "json")"},
      {R"(json:"a"  yaml:"a")", R"(expected one space after the value of "json")"},
      {R"(json:"a" )", R"(expected one space after the value of "json")"},
      {R"(json:"a" json:"b")", R"(key "json" given twice)"},
      {R"(description)", R"(expected key:"value" at "description")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::ErrorText(ValidateTag(c.tag)), c.error) << c.tag;
  }
}

}  // namespace
}  // namespace reflect
