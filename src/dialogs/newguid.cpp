/*
 * Makes a random GUID as upper-case text without braces and puts it on the clipboard; a null GUID
 * yields empty text.
 */
#include "dialogs/newguid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUuid>

namespace qrv {

QString NewGuidText() {
  const QUuid id = QUuid::createUuid();
  if (id.isNull()) return QString();
  return id.toString(QUuid::WithoutBraces).toUpper();
}

QString CopyNewGuidToClipboard() {
  const QString text = NewGuidText();
  if (text.isEmpty()) return text;
  if (QClipboard *cb = QGuiApplication::clipboard()) cb->setText(text);
  return text;
}

}  // namespace qrv
