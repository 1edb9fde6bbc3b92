/*
 * Turns any exception that escapes an event handler into a text report and shows it.
 * QrvApplication::notify catches the exception, and HandleCurrentException gathers its class name,
 * message and an address. A handler installed by SetApplicationExceptionHandler, or else the
 * default handler, then reports it. The default formats the text, logs it and shows it through a
 * hook set by SetExceptionDisplayHook, a warning on the offscreen platform, or a message dialog.
 */
#include "core/application.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/apppaths.h"
#include "dal/drivertable.h"
#include "library/htmltagutils.h"
#include "library/kxmessagedlg.h"

namespace qrv {

namespace {

// Function-local statics are created on first use, so they exist whenever a handler is set or
// read.
TExceptionHandler &handlerRef() {
  static TExceptionHandler h;
  return h;
}

TExceptionDisplay &displayRef() {
  static TExceptionDisplay h;
  return h;
}

QString demangle(const char *name) {
  if (!name) return QStringLiteral("unknown");
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which is released here with std::free. If demangling
  // fails, the mangled name is kept.
  std::unique_ptr<char, void (*)(void *)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return QString::fromLatin1(status == 0 && d ? d.get() : name);
}

void defaultHandler(const TExceptionInfo &info) {
  const QString text = FormatExceptionText(info);
  AddToErrorLogDebug(text);
  ShowExceptionText(text);
}

}  // namespace

// The address recorded is where the constructor returns to, a code location in the function that
// built the error.
EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), FAddress(__builtin_return_address(0)) {}

TExceptionInfo CurrentExceptionInfo() {
  TExceptionInfo info;
  info.address = 0;
  const std::type_info *type = abi::__cxa_current_exception_type();
  info.className = demangle(type ? type->name() : nullptr);
  // This must be called while an exception is being handled, because the bare rethrow sorts it by
  // type. EAppError is caught before std::exception, which it derives from, so its recorded
  // address wins. For other std::exception types and QString the address is that of the exception
  // object. A C string or an unknown type leaves the address at 0.
  try {
    throw;
  } catch (const EAppError &e) {
    info.message = e.message();
    info.address = quintptr(e.address());
  } catch (const std::exception &e) {
    info.message = QString::fromUtf8(e.what());
    info.address = quintptr(&e);
  } catch (const QString &s) {
    info.message = s;
    info.address = quintptr(&s);
  } catch (const char *s) {
    info.message = QString::fromUtf8(s);
  } catch (...) {
    info.message = QStringLiteral("Unknown error");
  }
  return info;
}

QString FormatExceptionText(const TExceptionInfo &info) {
  const QString lb = QStringLiteral("\n");
  // An address of 0x1a2b reads "Address: $1A2B".
  return NormalizeErrorText(info.message) + lb + QStringLiteral("Class Name: ") + info.className + lb +
         QStringLiteral("Address: $") + QString::number(info.address, 16).toUpper();
}

void SetApplicationExceptionHandler(TExceptionHandler handler) { handlerRef() = std::move(handler); }

void HandleCurrentException() {
  // busy blocks re-entry while a report is in progress, because a dialog's event loop can deliver
  // another failing event through notify.
  static bool busy = false;
  const TExceptionInfo info = CurrentExceptionInfo();
  if (busy) {
    // A failure while an earlier one is being reported: log it and carry on.
    AddToErrorLogDebug(FormatExceptionText(info));
    return;
  }
  busy = true;
  try {
    if (handlerRef())
      handlerRef()(info);
    else
      defaultHandler(info);
  } catch (...) {
    AddToErrorLogDebug(QStringLiteral("The error handler failed while reporting: ") + info.message);
  }
  busy = false;
}

void SetExceptionDisplayHook(TExceptionDisplay hook) { displayRef() = std::move(hook); }

void ShowExceptionText(const QString &text) {
  if (displayRef()) {
    displayRef()(text);
    return;
  }
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    qWarning("%s", qPrintable(text));
    return;
  }
  ShowMessageDlg(HtmlEscape(text), TKxMsgDlgType::Error);
}

QrvApplication::QrvApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool QrvApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleCurrentException();
    // Returning false reports the event as not handled.
    return false;
  }
}

}  // namespace qrv
