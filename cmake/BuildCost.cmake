# What keeps a full build affordable on a 2-core machine. Measured (scripts/build-cost.py): most
# of the compile time goes into instantiating templates (Qt containers, QCoro tasks, the JSON type)
# in every file, not into parsing headers, so precompiled headers help the libraries only; the
# big wins were linking: one shared copy of the project's libraries for all tests instead of a
# full static copy with full debug information in every test executable.
# scripts/build-cost.py measures the build.

# Precompiled headers for the heavy headers nearly every file of the libraries includes. Not for
# the tests: their time goes into template instantiation, and loading a 300 MB precompiled
# header cost as much system time as it saved in parsing. Turn off for builds through a
# compiler cache (a cache cannot share them between build folders).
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

# Gives `target` the precompiled headers of `kind` (CORE or UI).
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

# Line tables only: enough for backtraces and sanitizer reports, a quarter of the size.
function(qd_light_debug_info target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -g1)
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
