#include "cli/help/help.h"

namespace cli::help {

const std::string_view kRootTemplate =
    "{{ .Cmd.Name }}\t{{ .Cmd.Description }}\n"
    "\n"
    "Usage: {{ .Cmd.Name }} [command] [resource] [flags]\n"
    "\n"
    "Use \"{{ .Cmd.Name }} [command] --help\" for help on any command.\n"
    "{{if .SubCommands }}\n"
    "Commands:\n"
    "{{- range $i, $subCmd := .SubCommands }}\n"
    "{{- if not $subCmd.Hidden }}\t{{ $subCmd.Name }}\t{{ $subCmd.Description }}\n"
    "{{ else -}} {{- end -}}\n"
    "{{- end}}\n"
    "{{- end}}\n"
    "{{- if .Resources }}\n"
    "Resources:\n"
    "{{- range $i, $resource := .Resources }}\n"
    "\t{{ $resource.Plural }}{{- range $j, $shortName := $resource.ShortNames }}, {{ $shortName "
    "}}{{- end -}}\n"
    "{{ end }}\n"
    "{{ end -}}\n";

const std::string_view kPlainTemplate =
    "{{ .Cmd.Name }}\t{{ .Cmd.Description }}\n"
    "Usage: {{ .Cmd.Name }} [command] [flags] [arguments]\n"
    "Use \"{{ .Cmd.Name }} [command] --help\" for help on any command.\n"
    "{{if .SubCommands }}\n"
    "Commands:\n"
    "{{- range $i, $subCmd := .SubCommands }}\n"
    "{{ if not $subCmd.Hidden }}\t{{ $subCmd.Name }}\t{{ $subCmd.Description }}{{end}}{{end}}\n"
    "{{end}}\n"
    "{{- if .Flags }}\n"
    "Flag's usage: {{ .Cmd.Name }} [--flag=flag_argument] [-f [flag_argument]]\t# set "
    "flag_argument to flag(s)\n"
    "          or: {{ .Cmd.Name }} [--flag[=true|false| ]] [-f [true|false| ]]\t# set true/false "
    "to boolean flag(s)\n"
    "Flags:\n"
    "{{- range $i, $flag := .Flags }}\n"
    "\t--{{ $flag.Name }}  {{if and (ne $flag.Name \"global.sendanonymoususage\") (ne "
    "$flag.Default \"\") }}(Default: \"{{ $flag.Default}}\"){{end}}\n"
    "{{if $flag.Description }}\t\t{{ wrapWith 80 \"\\n\\t\\t\" $flag.Description }}\n"
    "{{else}}\n"
    "{{- end -}}\n"
    "{{- end -}}\n"
    "{{- end -}}\n";

const std::string_view kResourcePluralTemplate =
    "{{ .Cmd.Name }}\t{{ .Cmd.Description }}\n"
    "\n"
    "Usage: {{ .Cmd.Name }} [resource] [flags]\n"
    "\n"
    "Use \"{{ .Cmd.Name }} [resource] --help\" for help on any command.\n"
    "{{ if .Resources }}\n"
    "Resources:\n"
    "{{- range $i, $resource := .Resources }}\n"
    "\t{{ $resource.Plural }}{{range $j, $shortName := $resource.ShortNames }}, {{ $shortName "
    "}}{{end}}\n"
    "{{- end}}\n"
    "{{- end}}\n";

const std::string_view kResourceSingularTemplate =
    "{{ .Cmd.Name }}\t{{ .Cmd.Description }}\n"
    "\n"
    "Usage: {{ .Cmd.Name }} [resource] [flags]\n"
    "\n"
    "Use \"{{ .Cmd.Name }} [resource] --help\" for help on any command.\n"
    "{{ if .Resources }}\n"
    "Resources:\n"
    "{{- range $i, $resource := .Resources }}\n"
    "\t{{ $resource.Singular }}{{range $j, $shortName := $resource.ShortNames }}, {{ $shortName "
    "}}{{end}}\n"
    "{{- end}}\n"
    "{{- end}}\n";

cli::HelpPrinter PrintHelp(std::vector<const cli::Command*> commands,
                           std::vector<ResourceEntry> resources, std::string_view tmpl) {
  return [commands = std::move(commands), resources = std::move(resources), tmpl](
             std::ostream& out, const cli::Command& cmd) -> base::Result<> {
    return RenderHelp(out, cmd, tmpl, commands, &resources);
  };
}

}  // namespace cli::help
