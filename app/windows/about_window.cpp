/*
 * Builds the About dialog from the global object. The program icon sits on the left. On the right
 * are the product name with its version, two fixed lines, a clickable website link and an OK
 * button that accepts the dialog.
 */
#include "app/windows/about_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "jobs/global_object.h"
#include "app/windows/skin_art.h"

namespace tovi {

TfrmAbout::TfrmAbout(const TGlobalObject& AGlobal, QWidget* AParent) : QDialog(AParent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap::fromImage(SkinPicture("tovi.png"))
                      .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);
  auto* text = new QVBoxLayout;
  auto* title =
      new QLabel(QString::fromStdString(AGlobal.ProductName() + AGlobal.VersionText()), this);
  title->setObjectName("lblProduct");
  QFont f = title->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  title->setFont(f);
  text->addWidget(title);
  text->addWidget(new QLabel("Converts video and audio files in batches.", this));
  text->addWidget(new QLabel("Copyright \u00a9 The Tovi Video Converter developers.", this));
  const QString site = QString::fromStdString(AGlobal.WebsiteAddress());
  // The site text goes into the link markup as it is; setOpenExternalLinks makes a click open the
  // address through the desktop's handler rather than only emitting a signal.
  auto* link = new QLabel("<a href=\"" + site + "\">" + site + "</a>", this);
  link->setObjectName("lblWebsite");
  link->setOpenExternalLinks(true);
  text->addWidget(link);
  text->addStretch();
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  text->addLayout(row);
  layout->addLayout(text, 1);
  // The size hint is raised to at least 420 by 180 and then fixed, so the dialog cannot be
  // resized.
  setFixedSize(sizeHint().expandedTo(QSize(420, 180)));
}

}  // namespace tovi
