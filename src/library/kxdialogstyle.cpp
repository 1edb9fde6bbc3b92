#include "library/kxdialogstyle.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>

namespace qrv {

QWidget *KxFindMainWindow() {
  if (QWidget *active = QApplication::activeWindow())
    if (qobject_cast<QMainWindow *>(active)) return active;
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget *w : tops)
    if (qobject_cast<QMainWindow *>(w) && w->isVisible()) return w;
  return nullptr;
}

void KxPrepareDialogShowing(QDialog *ADialog) {
  QWidget *main = KxFindMainWindow();
  // A top-level window takes the palette and font of its parent window only with this attribute.
  ADialog->setAttribute(Qt::WA_WindowPropagation, true);
  if (main && main != ADialog && ADialog->parentWidget() != main) {
    const Qt::WindowFlags flags = ADialog->windowFlags();
    ADialog->setParent(main, flags | Qt::Dialog);
  }
  if (main && main != ADialog) {
    ADialog->setPalette(main->palette());
    ADialog->setFont(main->font());
    // Widgets with a style sheet of their own are re-polished so that they pick up the palette.
    const auto children = ADialog->findChildren<QWidget *>();
    for (QWidget *w : children) {
      if (w->styleSheet().isEmpty()) continue;
      w->style()->unpolish(w);
      w->style()->polish(w);
    }
  }
  QRect area;
  if (main && main != ADialog)
    area = main->frameGeometry();
  else if (QScreen *s = QGuiApplication::primaryScreen())
    area = s->availableGeometry();
  if (area.isValid()) ADialog->move(area.center() - ADialog->rect().center());
}

}  // namespace qrv
