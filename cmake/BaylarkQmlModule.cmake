# baylark_qml_module(<target> URI <uri> [PRIVATE_HEADERS] [OUTPUT_DIRECTORY <dir>]
#                    [SOURCES ...] [QML_FILES ...] [IMPORTS ...] [DEPENDENCIES ...] [LINKS ...])
# The QML module <uri> as the static library <target>, version 1.0 under qrc:/qt/qml, its C++
# types moc'ed, its folder on its users' include path (only its own with PRIVATE_HEADERS), linking
# LINKS and Qt Gui, Qml and Quick. To use it: link <target>plugin, add
# Q_IMPORT_QML_PLUGIN(<uri with _ for .>Plugin) and engine.addImportPath("qrc:/qt/qml"), then
# "import <uri>" in QML.
function(baylark_qml_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE_HEADERS" "URI;OUTPUT_DIRECTORY"
    "SOURCES;QML_FILES;IMPORTS;DEPENDENCIES;LINKS")
  qt_add_library(${target} STATIC)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  set(output)
  if(arg_OUTPUT_DIRECTORY)
    set(output OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  qt_add_qml_module(${target}
    URI ${arg_URI}
    VERSION 1.0
    ${output}
    RESOURCE_PREFIX /qt/qml
    SOURCES ${arg_SOURCES}
    QML_FILES ${arg_QML_FILES}
    IMPORTS ${arg_IMPORTS}
    DEPENDENCIES ${arg_DEPENDENCIES})
  set(visibility PUBLIC)
  if(arg_PRIVATE_HEADERS)
    set(visibility PRIVATE)
  endif()
  target_include_directories(${target} ${visibility} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_LINKS} Qt6::Gui Qt6::Qml Qt6::Quick)
endfunction()
