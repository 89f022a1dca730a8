// Where the program sends people who want to know more or need help.
#pragma once

#include <QString>

namespace tobrin::shell {

inline const QString kWebAddress = QStringLiteral("www.tobrin.example");
inline const QString kWebUrl = QStringLiteral("https://www.tobrin.example/");
inline const QString kSupportMail = QStringLiteral("support@tobrin.example");

}  // namespace tobrin::shell
