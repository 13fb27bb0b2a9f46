# What keeps a full build affordable on a 2-core machine. Measured (scripts/build-cost.py): most
# of the compile time goes into instantiating and optimising templates (Qt containers, QCoro
# tasks, the JSON type) in every file, so the libraries compile in unity batches on top of their
# precompiled headers, debug information is line tables only, and the tests' own code is -O1;
# the tests link one shared copy of the project's libraries instead of a static copy each.
# scripts/build-cost.py measures the build.

# Precompiled headers for the heavy headers nearly every file includes: parsing them is about
# two thirds of a test file's compile time. The libraries have theirs; the test executables
# share one set built once (a per-target set would be built two hundred times). Turn off for
# builds through a compiler cache (a cache cannot share them between build folders).
option(QD_PCH "Precompile the common Qt, QCoro, nlohmann and standard headers" ON)

set(QD_PCH_CORE_HEADERS
  <algorithm> <array> <chrono> <cstdint> <functional> <memory> <optional> <stdexcept>
  <string> <string_view> <utility> <vector>
  <QByteArray> <QByteArrayView> <QCborMap> <QCborValue> <QDateTime> <QDebug> <QDir> <QFile>
  <QFileInfo> <QHash> <QList> <QObject> <QPointer> <QRegularExpression> <QSet> <QString>
  <QStringList> <QStringView> <QTimer> <QUrl>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoro/QCoroTask> <nlohmann/json.hpp>)
set(QD_PCH_UI_HEADERS ${QD_PCH_CORE_HEADERS}
  <QApplication> <QColor> <QEvent> <QHBoxLayout> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
  <QPainterPath> <QPushButton> <QScrollArea> <QStackedWidget> <QToolButton> <QVBoxLayout>
  <QWidget>)
# QFloat16: QCOMPARE on a JSON value weighs QTest's qfloat16 overload, which needs the type whole.
set(QD_PCH_TEST_HEADERS ${QD_PCH_UI_HEADERS} <QFloat16> <QSignalSpy> <QTemporaryDir> <QTest>)

# Gives `target` the precompiled headers of `kind` (CORE, UI or TEST).
function(qd_precompile target kind)
  if(QD_PCH)
    target_precompile_headers(${target} PRIVATE ${QD_PCH_${kind}_HEADERS})
  endif()
endfunction()

# Lets `target` use the precompiled headers of `donor`; both must compile with the same flags.
function(qd_precompile_reuse target donor)
  if(QD_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

# Unity builds for the project's libraries: batches of files compile as one, so the templates
# they share (Qt containers, QCoro tasks, the JSON type) are instantiated and optimised once per
# batch instead of once per file. Files whose file-local helpers share a name with another
# file's stay out of the batches (qd_unity_build's SKIP list); a new clash shows as a
# redefinition error naming both files: rename the helper or add the file to the list.
option(QD_UNITY "Compile the project's libraries in unity batches" ON)
set(QD_UNITY_BATCH_SIZE 8 CACHE STRING "Files per unity batch")

# Turns on unity batches for `target`; SKIP names sources (relative to the current source
# folder) that compile on their own.
function(qd_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SKIP")
  if(NOT QD_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QD_UNITY_BATCH_SIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes a batch's files after the first for headers and then reports coroutine frames
    # holding file-local types, a warning meant for types defined in headers.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(file ${arg_SKIP})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Line tables only (-g1) in every optimised build with debug information: enough for
# backtraces and sanitizer reports, a quarter of the size, and about a sixth less compile time
# than full debug information. The Debug configuration keeps full debug information.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The tests' own code (test files, test helpers, corpus replays) needs no -O2: the code under
# test is in the libraries, which stay optimised for the app. -O1 compiles a test file about
# a tenth faster than -O2 (measured; -O0 saves no more and doubles the objects).
function(qd_test_code target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
  qd_sanitizer_warnings(${target})
endfunction()

# moc for a test's own file in place of AUTOMOC: the file alone, without include paths. AUTOMOC
# hands moc the target's include paths, and moc then reads every header the test includes (Qt,
# the JSON library, the project's): over a second of CPU per test for the same output. A test
# whose QObject classes hang on a macro from a header it includes would need AUTOMOC back.
function(qd_test_moc target file)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  file(STRINGS ${file} declares_qobject REGEX "Q_OBJECT|Q_GADGET")
  if(NOT declares_qobject)
    return()
  endif()
  get_filename_component(base ${file} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  add_custom_command(OUTPUT ${dir}/${base}.moc
    COMMAND Qt6::moc ${file} -o ${dir}/${base}.moc
    DEPENDS ${file} Qt6::moc VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${base}.moc)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# Over sanitizer-instrumented code GCC 12 takes a disengaged std::optional member that is
# assigned a value for "maybe uninitialized" (tests and benches set such options in place); the
# normal build keeps the warning.
function(qd_sanitizer_warnings target)
  if(QD_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# lld links the large libraries several times faster than the default linker.
find_program(QD_LLD ld.lld)
if(QD_LLD AND (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  add_link_options(-fuse-ld=lld)
endif()

# Thin archives: the static libraries name their object files instead of copying them.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")

# AUTOMOC runs moc with the project's include paths only (cmake/moc_project_headers.sh.in): with
# the Qt and system paths moc reads the whole of Qt for each header, about two minutes of CPU
# per clean build for the same output. What moc would take from Qt's headers: Q_MOC_INCLUDE
# lines (a missing one fails the compile of the target's moc file, it cannot pass unseen) and
# Qt's own Q_DECLARE_METATYPE list, used only for the argument registration of queued
# connections that Qt 6 reads from the complete types moc already lists.
option(QD_MOC_PROJECT_HEADERS "Let AUTOMOC's moc read only the project's headers" ON)

function(qd_moc_project_headers)
  if(NOT QD_MOC_PROJECT_HEADERS OR CMAKE_HOST_WIN32)
    return()
  endif()
  get_target_property(QD_MOC Qt6::moc IMPORTED_LOCATION)
  if(NOT QD_MOC)
    return()
  endif()
  set(QD_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(QD_BINARY_DIR ${PROJECT_BINARY_DIR})
  set(wrapper ${PROJECT_BINARY_DIR}/moc_project_headers.sh)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_project_headers.sh.in ${wrapper} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
  endwhile()
endfunction()
