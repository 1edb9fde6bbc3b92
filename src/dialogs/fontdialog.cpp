/*
 * A modal picker of a font family and size, with the family list built from a supplied or
 * installed list, deduplicated and sorted. The dialog's constructor fills the two lists and
 * selects a starting font. Execute clears the search and selects the requested font before running
 * the dialog. The preview widget and the OK button both read the selection through SelectedFamily
 * and SelectedSize. The search box hides rows rather than removing them, so row numbers keep
 * matching FFamilies.
 */
#include "dialogs/fontdialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "core/theme.h"

namespace qrv {

namespace {

// The preview: the chosen family and size in a rounded frame, in the tree's text colour.
class TFontPreview : public QWidget {
 public:
  // ADialog is only read, at paint time, so the preview always shows the dialog's current
  // selection; the fixed 384 by 52 size keeps the layout from stretching it.
  TFontPreview(QWidget *AOwner, const TfrmFontDialog *ADialog) : QWidget(AOwner), FDialog(ADialog) {
    setFixedSize(384, 52);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const QString family = FDialog->SelectedFamily();
    const int size = FDialog->SelectedSize();
    // Nothing is drawn, not even the frame, while the current family row is hidden by the search
    // or no size is selected.
    if (family.isEmpty() || size <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBrush text = ThemeBrushesFor(AppThemeIsDark()).FTreeBrushText;
    p.setPen(QPen(text, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen fully inside the widget, so the rounded border
    // is not clipped at the edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QFont f(family);
    f.setPointSize(size);
    // Weight and italic are reset so the sample shows the family's regular face.
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    p.setFont(f);
    p.setPen(QPen(text.color()));
    p.drawText(rect(), Qt::AlignCenter, family + QLatin1Char(' ') + QString::number(size));
  }

 private:
  const TfrmFontDialog *FDialog;
};

}  // namespace

// Duplicates are tested on the case-folded name before sorting, so the first spelling met is kept.
// For example ["b", "A", "a", ""] gives ["b", "A"], which sorts to ["A", "b"].
QStringList SortedFontFamilies(const QStringList &AFamilies) {
  QStringList out;
  QSet<QString> seen;
  for (const QString &f : AFamilies) {
    const QString key = f.toCaseFolded();
    if (f.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    out << f;
  }
  // The sort is stable, so names that compare equal ignoring case keep their input order.
  std::stable_sort(out.begin(), out.end(),
                   [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return out;
}

// The preferences are tried in order, and each one is checked against the whole list before the
// next is tried. An empty preference is skipped. A match returns the list's own spelling, so
// "consolas" finds "Consolas".
QString ResolveFontFamily(const QStringList &AFamilies, const QString &AWanted, const QString &AFixedFamily) {
  for (const QString &want : {AWanted, QStringLiteral("Courier New"), AFixedFamily})
    for (const QString &f : AFamilies)
      if (!want.isEmpty() && f.compare(want, Qt::CaseInsensitive) == 0) return f;
  return AFamilies.isEmpty() ? QString() : AFamilies.first();
}

QString SystemFixedFontFamily() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

QStringList FontDialogSizes() {
  QStringList s{QStringLiteral("8")};
  for (int i = 10; i <= 26; ++i) s << QString::number(i);
  s << QStringLiteral("28") << QStringLiteral("32") << QStringLiteral("48") << QStringLiteral("64");
  return s;
}

TfrmFontDialog::TfrmFontDialog(QWidget *AOwner, const QStringList &AFamilies) : QDialog(AOwner) {
  setObjectName(QStringLiteral("frmFontDialog"));
  setWindowTitle(QStringLiteral("Font Dialog"));
  resize(400, 560);
  // The list's row numbers are the indexes in FFamilies, which SetInitialFont relies on through
  // indexOf.
  FFamilies = SortedFontFamilies(AFamilies.isEmpty() ? QFontDatabase::families() : AFamilies);

  auto *v = new QVBoxLayout(this);
  auto *lbName = new QLabel(QStringLiteral("Font Name"), this);
  lbName->setObjectName(QStringLiteral("lbFontName"));
  v->addWidget(lbName);
  edFontSearch = new QLineEdit(this);
  edFontSearch->setObjectName(QStringLiteral("edFontSearch"));
  edFontSearch->setPlaceholderText(QStringLiteral("Search"));
  edFontSearch->setClearButtonEnabled(true);
  v->addWidget(edFontSearch);
  lbxFontFamily = new QListWidget(this);
  lbxFontFamily->setObjectName(QStringLiteral("lbxFontFamily"));
  // One row height for all: the list never measures a font outside the rows in view.
  lbxFontFamily->setUniformItemSizes(true);
  for (const QString &f : FFamilies) {
    auto *item = new QListWidgetItem(f, lbxFontFamily);
    QFont font(f);
    // A font set in pixels reports a point size of -1, so 10 points is used instead.
    font.setPointSize(QWidget::font().pointSize() > 0 ? QWidget::font().pointSize() : 10);
    item->setData(Qt::FontRole, font);
  }
  v->addWidget(lbxFontFamily, 1);
  auto *lbSize = new QLabel(QStringLiteral("Size"), this);
  lbSize->setObjectName(QStringLiteral("lbSize"));
  v->addWidget(lbSize);
  lbxSize = new QListWidget(this);
  lbxSize->setObjectName(QStringLiteral("lbxSize"));
  lbxSize->addItems(FontDialogSizes());
  lbxSize->setFixedHeight(110);
  v->addWidget(lbxSize);
  pbPreview = new TFontPreview(this, this);
  pbPreview->setObjectName(QStringLiteral("pbPreview"));
  v->addWidget(pbPreview, 0, Qt::AlignHCenter);
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  row->addWidget(btOK);
  row->addWidget(btCancel);
  v->addLayout(row);

  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edFontSearch, &QLineEdit::textChanged, this, &TfrmFontDialog::FilterFamilies);
  // The preview paints from the current rows, so both lists repaint it when their row changes.
  connect(lbxFontFamily, &QListWidget::currentRowChanged, pbPreview, qOverload<>(&QWidget::update));
  connect(lbxSize, &QListWidget::currentRowChanged, pbPreview, qOverload<>(&QWidget::update));
  SetInitialFont(QStringLiteral("Consolas"), 14);
}

TfrmFontDialog::~TfrmFontDialog() = default;

void TfrmFontDialog::SetInitialFont(const QString &AFamily, int ASize) {
  // A row of -1 only happens for an empty family list, and then the list keeps no selection.
  const QString family = ResolveFontFamily(FFamilies, AFamily, SystemFixedFontFamily());
  const int row = FFamilies.indexOf(family);
  if (row >= 0) {
    lbxFontFamily->setCurrentRow(row);
    lbxFontFamily->scrollToItem(lbxFontFamily->item(row), QAbstractItemView::PositionAtCenter);
  }
  // Only an exact text match selects a size: 9 is not offered, so the size list is cleared and
  // SelectedSize returns 0 until the user picks one.
  const QList<QListWidgetItem *> sizes = lbxSize->findItems(QString::number(ASize), Qt::MatchExactly);
  if (!sizes.isEmpty())
    lbxSize->setCurrentItem(sizes.first());
  else
    lbxSize->setCurrentRow(-1);
}

bool TfrmFontDialog::Execute(const QString &AFamily, int ASize) {
  // Clearing the search emits textChanged, which makes FilterFamilies show every row again before
  // the family is selected.
  edFontSearch->clear();
  SetInitialFont(AFamily, ASize);
  return exec() == QDialog::Accepted;
}

QString TfrmFontDialog::SelectedFamily() const {
  const QListWidgetItem *i = lbxFontFamily->currentItem();
  // A current row hidden by the search counts as no family, so OK then yields an empty family.
  return i && !i->isHidden() ? i->text() : QString();
}

int TfrmFontDialog::SelectedSize() const {
  const QListWidgetItem *i = lbxSize->currentItem();
  return i ? i->text().toInt() : 0;
}

// With "mono" only families containing it ignoring case stay visible. The current row is kept if
// still visible, else the first visible row becomes current. When nothing matches, the hidden
// current row stays current.
void TfrmFontDialog::FilterFamilies(const QString &AText) {
  const QString needle = AText.trimmed();
  QListWidgetItem *firstShown = nullptr;
  for (int i = 0; i < lbxFontFamily->count(); ++i) {
    QListWidgetItem *item = lbxFontFamily->item(i);
    const bool show = needle.isEmpty() || item->text().contains(needle, Qt::CaseInsensitive);
    item->setHidden(!show);
    if (show && !firstShown) firstShown = item;
  }
  QListWidgetItem *cur = lbxFontFamily->currentItem();
  if ((!cur || cur->isHidden()) && firstShown) lbxFontFamily->setCurrentItem(firstShown);
  if (QListWidgetItem *c = lbxFontFamily->currentItem()) lbxFontFamily->scrollToItem(c);
  // Filtering may leave the current row unchanged yet hide it, so the preview is repainted here.
  pbPreview->update();
}

void TfrmFontDialog::showEvent(QShowEvent *AEvent) {
  QDialog::showEvent(AEvent);
  lbxFontFamily->setFocus();
}

}  // namespace qrv
