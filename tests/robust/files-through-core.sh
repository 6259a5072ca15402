#!/usr/bin/env bash
# Every mode writes its files through Writer (core/table.h), whose writes and close are checked and
# which refuses to overwrite an input, and reads them through LineReader or InputFile:
# files-through-core.sh SOURCE_ROOT fails on any other way of opening a file in the mode sources
# (src/*.cpp, src/*.h; the core is exempt). Console output (stdout, stderr) is fine.
set -u
root=$1
pattern='\bfopen\b|\bfreopen\b|\bfdopen\b|\bpopen\b|\b(o|i)?fstream\b|\bQFile\b|\bQSaveFile\b|\bQTextStream\b|::open\s*\(|(?<![\w.>])open\s*\(|\bopenat\s*\(|\bcreat\s*\(|\bmkstemp\b|\bstd::filesystem::copy'
found=$(cd "$root" && grep -rnP --include="*.cpp" --include="*.h" --exclude-dir=core "$pattern" src | grep -vP '^\S+:\d+:\s*//')
if [ -n "$found" ]; then
  echo "Files opened other than through Writer, LineReader or InputFile:"
  echo "$found"
  exit 1
fi
exit 0
