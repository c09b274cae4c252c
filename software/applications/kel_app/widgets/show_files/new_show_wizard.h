#pragma once

// The five-page wizard that collects a new show's name, mode, pitch, workspace and DMX
// choice. It writes nothing to any show or file; the caller creates the show from
// `settings()` once the wizard was accepted.

#include "new_show_settings.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

class VersionedSettings;

class NewShowWizard : public TranslatableWidget<Tessella::Wizard>
{
    Q_OBJECT

public:
    enum PageId : int { NamePage = 0, ModePage = 1, PitchPage = 2, WorkspacePage = 3, DmxPage = 4 };

    explicit NewShowWizard(VersionedSettings *settings, QWidget *parent = nullptr);

    int nextId() const override;
    void accept() override;
    void retranslate() override;

    const NewShow::ShowSettings &settings() const { return m_settings; }

private:
    NewShow::ShowSettings m_settings;
};
