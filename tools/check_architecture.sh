#!/usr/bin/env bash
# Keeps docs/architecture.md true about threads: lists every place in the code that creates a
# thread and fails, naming the missing ones, when no line of the document names the site.
#
# A site is "file | function | object": the source file, the function (or class, for member
# initialisers) around the creating line, and the thread object it starts when there is one
# (a TWorkerThread member, a std::thread member, a TTaskThread kind, the SDL audio device).
# The document names a site when one of its lines holds all three texts.
#
# Usage: check_architecture.sh [SOURCE_DIR] [--list]
set -euo pipefail

root=.
list=0
for arg in "$@"; do
  case $arg in
    --list) list=1 ;;
    *) root=$arg ;;
  esac
done
cd "$root"
doc=docs/architecture.md
[[ -f $doc ]] || { echo "check_architecture: $doc is missing" >&2; exit 1; }

mapfile -t files < <(find media engine engine_component player app editing tools bench \
  -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | LC_ALL=C sort)
(( ${#files[@]} )) || { echo "check_architecture: no sources under $(pwd)" >&2; exit 1; }

# The sources without comments and string literals ("SDL_CreateThread() failed." is a message).
strip() {
  sed -e 's/\\"//g' -e 's/"[^"]*"/""/g' -e 's://.*$::' -e 's:/\*.*\*/::g' "$@"
}

# Names of the objects that are threads: TWorkerThread and std::thread members, and the
# classes of task threads.
workers=$(strip "${files[@]}" | sed -n 's/^.*TWorkerThread[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_, ]*\);.*$/\1/p' |
  tr -s ', ' '\n' | sed '/^$/d' | LC_ALL=C sort -u | tr '\n' ' ')
members=$(strip "${files[@]}" | sed -n 's/^.*std::thread[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*;.*$/\1/p' |
  LC_ALL=C sort -u | tr '\n' ' ')
kinds=$(strip "${files[@]}" | sed -n 's/^.*class[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[^:]*:[[:space:]]*public[[:space:]]\{1,\}TTaskThread.*$/\1/p' |
  LC_ALL=C sort -u | tr '\n' ' ')

sites=$(for f in "${files[@]}"; do
  strip "$f" | awk -v file="$f" -v workers="$workers" -v members="$members" -v kinds="$kinds" '
    function ident_before_paren(s,   head, n, parts) {
      head = substr(s, 1, index(s, "(") - 1)
      gsub(/[^A-Za-z0-9_:~]+/, " ", head)
      n = split(head, parts, " ")
      return n ? parts[n] : ""
    }
    function emit(obj) { print file "|" func "|" obj }
    BEGIN {
      nw = split(workers, W, " "); nm = split(members, M, " "); nk = split(kinds, K, " ")
      api = "std::jthread|pthread_create[ \t]*[(]|SDL_CreateThread[ \t]*[(]|QThread::create|" \
            "new[ \t]+QThread|public[ \t]+QThread([^A-Za-z0-9_]|$)|QThreadPool|QtConcurrent::|" \
            "std::async[ \t]*[(]"
    }
    {
      line = $0
      definition = 0
      # A definition starts in the first column: the latest one is the function around a site.
      if (line ~ /^(class|struct)[ \t]+[A-Za-z_]/) {
        s = line; sub(/^(class|struct)[ \t]+/, "", s); sub(/[^A-Za-z0-9_:].*$/, "", s)
        func = s; definition = 1
      } else if (line ~ /^[A-Za-z_~]/ && line ~ /[(]/ &&
                 line !~ /^(namespace|using|typedef|template|extern|static_assert|return)([^A-Za-z0-9_]|$)/) {
        if (match(line, /[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)+[ \t]*[(]/)) {
          s = substr(line, RSTART, RLENGTH); sub(/[ \t]*[(]$/, "", s)
        } else {
          s = ident_before_paren(line)
        }
        if (s != "") { func = s; definition = 1 }
      }
      if (line ~ /std::thread[ \t]*[({]/ || line ~ /std::thread[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*[({]/)
        emit("")
      if (match(line, api)) emit("")
      if (line ~ /SDL_OpenAudio(Device)?[ \t]*[(]/) {
        match(line, /SDL_OpenAudio(Device)?/); emit(substr(line, RSTART, RLENGTH))
      }
      if (line !~ /std::thread/)
        for (i = 1; i <= nm; i++)
          if (line ~ ("(^|[^A-Za-z0-9_.>])" M[i] "[ \t]*[({]")) emit(M[i])
      for (i = 1; i <= nw; i++)
        if (match(line, "(^|[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*(->|[.]))?" W[i] "[.]Start[ \t]*[(]")) {
          s = substr(line, RSTART, RLENGTH); sub(/^[^A-Za-z_]/, "", s)
          sub(/[.]Start[ \t]*[(]$/, "", s); emit(s)
        }
      if (!definition)
        for (i = 1; i <= nk; i++)
          if (line ~ (K[i] "::(Create|Start)[ \t]*[(]")) emit(K[i])
    }'
done | LC_ALL=C sort -u)

if [[ -z $sites ]]; then
  echo "check_architecture: no thread-creation site found; the search is broken" >&2
  exit 1
fi
(( list )) && printf '%s\n' "$sites"

missing=$(printf '%s\n' "$sites" | awk -F'|' -v doc="$doc" '
  BEGIN { while ((getline l < doc) > 0) lines[++n] = l }
  {
    found = 0
    for (i = 1; i <= n && !found; i++)
      if (index(lines[i], $1) && index(lines[i], $2) && ($3 == "" || index(lines[i], $3))) found = 1
    if (!found) print "  " $1 "  " $2 ($3 == "" ? "" : "  " $3)
  }')

# The layers point one way: editing/ never reaches into app/, jobs/ into editing/, app/ or Qt.
layering=$(cd "$root" && {
  grep -rnE '#include "app/' editing --include='*.h' --include='*.cpp' || true
  grep -rnE '#include ("(app|editing)/|<Q)' jobs --include='*.h' --include='*.cpp' || true
})
if [[ -n $layering ]]; then
  echo "check_architecture: includes against the layering:" >&2
  printf '  %s\n' "$layering" >&2
  exit 1
fi

count=$(printf '%s\n' "$sites" | wc -l)
if [[ -n $missing ]]; then
  echo "check_architecture: $doc does not name these thread-creation sites (file, function, object):" >&2
  printf '%s\n' "$missing" >&2
  exit 1
fi
echo "check_architecture: all $count thread-creation sites are named in $doc"
