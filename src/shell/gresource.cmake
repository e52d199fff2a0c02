# Writes the GResource manifest: every file of the built front end under ui/, the bridge script
# under shell/. Run at build time, since the front end's files are known only then.
file(GLOB_RECURSE ui_files RELATIVE ${UI_DIST} ${UI_DIST}/*)
list(SORT ui_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/velmar/player\">\n")
foreach(f ${ui_files})
  string(APPEND xml "    <file alias=\"ui/${f}\">${UI_DIST}/${f}</file>\n")
endforeach()
string(APPEND xml "    <file alias=\"shell/bridge.js\">${BRIDGE}</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUT} "${xml}")
