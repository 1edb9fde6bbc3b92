#pragma once
// The per-user association of .sql files with the program on a freedesktop system: a desktop entry in
// $XDG_DATA_HOME/applications, the program's icon in the hicolor theme and application/sql made the
// default in $XDG_CONFIG_HOME/mimeapps.list. No widgets: the options dialog shows the outcome.
//
// Every file is written through a temporary file renamed over the old one, so a failure leaves the old
// file as it was.
#include <QString>

namespace qrv {

constexpr const char *kSqlMimeType = "application/sql";
constexpr const char *kDesktopFileName = "quorvane.desktop";
constexpr const char *kIconName = "quorvane";

// One argument of an Exec key, quoted by the Desktop Entry rules: enclosed in double quotes, with ", `,
// $ and \ escaped by a backslash and % doubled; then the string escapes of the file format (\ as \\,
// line breaks, tabs and carriage returns as \n, \t, \r) are applied on top.
QString DesktopExecArgument(const QString &AArg);

// The contents of the desktop entry that opens .sql files with AProgram (one file per argument).
QString SqlDesktopEntry(const QString &AProgram);

// AContents of a mimeapps.list with ADesktopId as the default for AMimeType: the key in
// [Default Applications] is set (the section is added when missing) and ADesktopId is put first in the
// key's list of [Added Associations]; every other line stays as it was. Applying it twice changes nothing.
QString SetDefaultApplication(const QString &AContents, const QString &AMimeType, const QString &ADesktopId);

struct TAssociationPlaces {
  QString dataHome;    // $XDG_DATA_HOME, else ~/.local/share
  QString configHome;  // $XDG_CONFIG_HOME, else ~/.config
  static TAssociationPlaces FromEnvironment();
};

// Registers AProgram as the opener of .sql files for the current user: writes the desktop entry and the
// icon, sets the default in mimeapps.list and runs update-desktop-database when it is installed.
// Returns false with the reason in *AError when a step fails.
bool RegisterSqlAssociation(const QString &AProgram, const TAssociationPlaces &APlaces, QString *AError = nullptr);

// The program's icon as SVG: the installed copy when there is one, else the built-in one.
QByteArray ProgramIconSvg();

}  // namespace qrv
