/*
 * Three wizard pages that keep the one settings record they are handed as a plain pointer. They do
 * not own it, so it has to stay valid for as long as a page can react to input. The record also
 * carries choices from one page to the next.
 */
#pragma once

// The name, show mode and DMX pages of the new-show wizard. Each writes straight into the
// wizard's settings record.

#include "new_show_settings.h"

#include "templates/translatable_widget.h"

#include <QWizardPage>

#include <map>
#include <utility>

class ElidedLabel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class VersionedSettings;

namespace NewShow {

class NameAndPathPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT

public:
    // Settings hold the folder last chosen for new shows; without them the documents folder is used.
    NameAndPathPage(ShowSettings *record, VersionedSettings *settings, QWidget *wizard);

    void retranslate() override;
    // QWizard enables Next or Finish by this result, but asks again only when the page emits
    // completeChanged().
    bool isComplete() const override;
    // QWizard calls this when the operator presses Next or Finish; returning false keeps this page
    // open.
    bool validatePage() override;

    QString location() const { return m_location; }
    QString defaultShowName() const;
    QLineEdit *nameEdit() const { return m_name; }
    QToolButton *browseButton() const { return m_browse; }

    static const QString kLastFolderKey;

private:
    void updatePath(const QString &name);
    QString effectiveName() const;
    void browse();

    ShowSettings *m_record;
    VersionedSettings *m_settings;
    QString m_location;
    // ShowSettings::path has to end in this.
    const QString m_suffix = QStringLiteral(".t6show");
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_locationLabel = nullptr;
    ElidedLabel *m_pathLabel = nullptr;
    QToolButton *m_browse = nullptr;
    QGroupBox *m_group = nullptr;
};

class InterpolationModePage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT

public:
    InterpolationModePage(ShowSettings *record, QWidget *wizard);

    void retranslate() override;
    QComboBox *modeCombo() const { return m_combo; }

private:
    void onModeChanged(int index);

    // The wizard's nextId() reads the mode from here: Real World leads to the pitch page, the
    // other modes straight to the workspace page. The choice must be in the record before this
    // page is left.
    ShowSettings *m_record;
    QLabel *m_modeLabel = nullptr;
    QComboBox *m_combo = nullptr;
    QGroupBox *m_group = nullptr;
    QLabel *m_description = nullptr;
    std::map<int, std::pair<QLabel *, QLabel *>> m_modeLabels; // title, description
};

class DmxControlPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT

public:
    DmxControlPage(ShowSettings *record, QWidget *wizard);

    void retranslate() override;
    QCheckBox *checkBox() const { return m_check; }

private:
    ShowSettings *m_record;
    QGroupBox *m_group = nullptr;
    QCheckBox *m_check = nullptr;
    QLabel *m_explanation = nullptr;
};

} // namespace NewShow
