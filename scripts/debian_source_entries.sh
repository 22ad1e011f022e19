#!/usr/bin/env bash
# Prints deb-src entries (deb822) for the machine's own Debian mirror, derived
# from the deb entries apt already has, deb822 .sources and one-line .list
# files alike; nothing of a mirror is written here. Two kinds of entry:
#   - every suite of this release (bookworm, bookworm-updates, ...) that a deb
#     entry names, from the same mirror: SQLite and libffi at their installed
#     versions;
#   - bullseye's main suite from the mirror that carries this release's main
#     suite: the last Debian Python 2.7 (2.7.18).
# scripts/setup.sh writes the output to one file and refreshes apt when it changed.
set -euo pipefail

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
legacy=bullseye

shopt -s nullglob
one_line_lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
deb822_lists=(/etc/apt/sources.list.d/*.sources)
shopt -u nullglob
# This script's own output is no source of entries.
own=/etc/apt/sources.list.d/orvane-deb-src.sources

{
  # One record per deb entry: URI, suites, components, key file (tab-separated).
  for f in "${one_line_lists[@]}"; do
    [ -f "$f" ] || continue
    awk '
      { sub(/#.*/, "") }
      $1 != "deb" { next }
      {
        line = $0; signed = ""
        if (match(line, /\[[^]]*\]/)) {
          options = substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
          n = split(options, option, /[ \t]+/)
          for (i = 1; i <= n; i++)
            if (option[i] ~ /^signed-by=/) signed = substr(option[i], 11)
        }
        n = split(line, word, /[ \t]+/)
        components = ""
        for (i = 4; i <= n; i++) if (word[i] != "") components = components (components ? " " : "") word[i]
        print word[2] "\t" word[3] "\t" components "\t" signed
      }' "$f"
  done
  for f in "${deb822_lists[@]}"; do
    [ "$f" != "$own" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no")
          print uris "\t" suites "\t" components "\t" signed
        types = uris = suites = components = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[A-Za-z-]+:/ {
        field = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/[ \t]+/, " ", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "components") components = value
        else if (field == "signed-by") signed = value
        else if (field == "enabled") enabled = tolower(value)
      }
      END { flush() }' "$f"
  done
} | awk -F '\t' -v codename="$codename" -v legacy="$legacy" '
  function stanza(uris, suites, components, signed) {
    if (seen[uris "|" suites]++) return
    printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", (count++ ? "\n" : ""), uris, suites, components
    if (signed != "") printf "Signed-By: %s\n", signed
  }
  {
    n = split($2, suite, " ")
    mine = ""; main_suite = 0
    for (i = 1; i <= n; i++) {
      if (suite[i] == codename || index(suite[i], codename "-") == 1) mine = mine (mine ? " " : "") suite[i]
      if (suite[i] == codename) main_suite = 1
    }
    if (mine != "") stanza($1, mine, $3, $4)
    if (main_suite) legacy_entry[$1] = $4
  }
  END {
    for (uris in legacy_entry) stanza(uris, legacy, "main", legacy_entry[uris])
  }'
