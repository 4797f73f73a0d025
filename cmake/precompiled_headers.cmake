# Precompiled headers: Qt's, QCoro's and the standard library's headers that most of the
# project's sources include, parsed once per target instead of once per source. Most of a
# compile here is spent in these headers. The compiler cache keeps working with them
# (compiler_cache.cmake sets its sloppiness for precompiled headers).
option(ONDRELIS_PRECOMPILED_HEADERS "Precompile the common Qt and standard headers" ON)

set(ONDRELIS_COMMON_HEADERS
  <QAbstractButton> <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QEvent> <QFile> <QFileInfo>
  <QHBoxLayout> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPainter>
  <QPainterPath> <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QVBoxLayout>
  <QVariantAnimation> <QWidget>
  <qcoro/qcorotask.h>
  <algorithm> <chrono> <cmath> <functional> <memory> <mutex> <optional> <vector>)

# ondrelis_precompile_headers(TARGET [EXTRA_HEADER...])
function(ondrelis_precompile_headers target)
  if(ONDRELIS_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ONDRELIS_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# ondrelis_reuse_precompiled_headers(TARGET FROM): the target compiles with the same flags as
# FROM and takes its precompiled headers instead of making its own.
function(ondrelis_reuse_precompiled_headers target from)
  if(ONDRELIS_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
