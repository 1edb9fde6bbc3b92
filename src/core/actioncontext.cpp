/*
 * Finds a part's context by walking up from a widget, keeps its commands both in declaration order
 * and by id, and gives the focus back to a remembered control. The commands are Qt actions
 * parented to the context.
 */
#include "core/actioncontext.h"

#include <QApplication>
#include <QWidget>

namespace qrv {

namespace {

bool canTakeFocus(const QWidget *w) {
  return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

}  // namespace

TActionContext::TActionContext(QWidget *owner) : QObject(owner), FOwner(owner) {
  setObjectName(QStringLiteral("ActionContext"));
}

// Looks only at direct children, and stops at the first window, so a dialog's widgets never reach
// the main window's context.
TActionContext *TActionContext::of(const QWidget *w) {
  for (; w; w = w->parentWidget()) {
    if (auto *c = w->findChild<TActionContext *>(QString(), Qt::FindDirectChildrenOnly)) return c;
    if (w->isWindow()) break;
  }
  return nullptr;
}

QAction *TActionContext::AddAction(const QString &id, const QList<QKeySequence> &keys, std::function<void()> run,
                                   QWidget *scope) {
  // Replacing an id deletes the earlier action, which also takes it off the widget it was added
  // to.
  if (QAction *old = FById.take(id)) {
    FActions.removeAll(old);
    delete old;
  }
  QWidget *where = scope ? scope : FOwner;
  auto *a = new QAction(this);
  a->setObjectName(id);
  a->setShortcuts(keys);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  if (run) connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  if (where) where->addAction(a);
  FActions.append(a);
  FById.insert(id, a);
  return a;
}

QAction *TActionContext::action(const QString &id) const { return FById.value(id); }

bool TActionContext::isActive() const {
  for (const QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w == FOwner) return true;
  return false;
}

QWidget *TActionContext::RestoreFocus() {
  // Only the remembered control is checked; the focus target is focused unchecked, unless it has
  // been destroyed.
  QWidget *target = canTakeFocus(FLastActive) ? FLastActive.data() : FFocusTarget.data();
  if (!target) return nullptr;
  target->setFocus();
  return target;
}

}  // namespace qrv
