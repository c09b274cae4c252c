#include "kel_app/main/build_info.h"

// KEL_BUILD_DATE, KEL_BUILD_TIME and KEL_COMMIT_ID come from the build configuration.

namespace BuildInfo {

QString buildDate() { return QStringLiteral(KEL_BUILD_DATE); }
QString commitId() { return QStringLiteral(KEL_COMMIT_ID); }
QString buildTime() { return QStringLiteral(KEL_BUILD_TIME); }

} // namespace BuildInfo
