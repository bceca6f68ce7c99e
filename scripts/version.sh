# The project's version, read from the top-level project() in CMakeLists.txt
# in this one place, for the scripts that name files after it. Source it
# from the top of the tree: it sets TANDOR_VERSION, or stops the script.
TANDOR_VERSION=$(sed -n 's/^project(Tandor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $TANDOR_VERSION ]] || { echo "version.sh: no project version in CMakeLists.txt" >&2; exit 1; }
