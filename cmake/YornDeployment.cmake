# yorn_add_deployment(<target> CONFIG <firebase.json> ACCOUNTS <url> STORAGE <url> FUNCTIONS <url>)
# Links one deployment into an executable: the embedded :/branding/firebase.json and the
# definitions of the build settings. The console and the demo each have their own; the test
# programs link theirs from tests/support, filled at run time.
function(yorn_add_deployment target)
    cmake_parse_arguments(arg "" "CONFIG;ACCOUNTS;STORAGE;FUNCTIONS" "" ${ARGN})
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}-deployment")
    set(accountsBaseUrl "${arg_ACCOUNTS}")
    set(storageBaseUrl "${arg_STORAGE}")
    set(functionsBaseUrl "${arg_FUNCTIONS}")
    configure_file("${PROJECT_SOURCE_DIR}/backend/buildsettings.cpp.in"
                   "${folder}/buildsettings.cpp" @ONLY)
    configure_file("${arg_CONFIG}" "${folder}/firebase.json" COPYONLY)
    target_sources(${target} PRIVATE "${folder}/buildsettings.cpp")
    qt_add_resources(${target} "${target}-firebase" PREFIX "/branding" BASE "${folder}"
                     FILES "${folder}/firebase.json")
endfunction()
