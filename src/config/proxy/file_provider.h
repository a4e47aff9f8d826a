// The proxy's file provider operations the tool uses: reading a provider
// file (a template expanded before it is decoded) into the dynamic
// configuration record.
//
// Stateless; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/getenv.h"
#include "config/file/document.h"
#include "config/proxy/dynamic_config.h"
#include "reflect/reflect.h"
#include "template/funcs.h"

namespace config::proxy {

// The most an expansion may produce: as much as a configuration file holds.
inline constexpr std::size_t kMaxExpansionSize = std::size_t{16} << 20;

// Expands `text` as the template `name` with the tool's template functions,
// then `extra` (which replace functions of the same name), and `data` as
// dot; `getenv` gives the variables the template reads (env, expandenv, and
// TZ for its local zone). A text without actions comes back unchanged. Fails
// with the template engine's parse or execution error, unchanged, and with
// "template: NAME: expansion larger than N bytes" past `limit` bytes.
[[nodiscard]] base::Result<std::string> ExpandTemplate(std::string_view name, std::string_view text,
                                                       const tmpl::FuncMap& extra,
                                                       reflect::Value data,
                                                       const base::Getenv& getenv,
                                                       std::size_t limit = kMaxExpansionSize);

// A provider configuration whose four sections exist with empty maps:
// "http" (routers, middlewares, services), "tcp" and "udp" (routers,
// services) and "tls" (stores, options; no certificates).
DynamicConfiguration EmptyConfiguration();

// Builds the provider configuration from the file at `path`: the text is
// expanded (ExpandTemplate, over `getenv`) and decoded by its extension (".toml", ".yml",
// ".yaml", in any case) into EmptyConfiguration(); a document without
// content leaves it as created.
//
// Errors: "invalid filename: %s" for an empty path, "error reading
// configuration file: %s - %w" (the path, then the cause), the template
// engine's errors, "unsupported file extension: %s" (the lower-cased
// extension), and the decoder's.
[[nodiscard]] base::Result<DynamicConfiguration> CreateConfiguration(const std::string& path,
                                                                     const tmpl::FuncMap& extra,
                                                                     reflect::Value data,
                                                                     const base::Getenv& getenv);

// CreateConfiguration's last step: the provider configuration from a
// document already expanded and read, its nodes moved into the record.
// Errors: the decoder's.
[[nodiscard]] base::Result<DynamicConfiguration> ConfigurationFromDocument(
    config::file::Document document);

}  // namespace config::proxy
