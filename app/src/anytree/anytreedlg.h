#pragma once
// The structure viewer: a modal dialog that shows a dictionary as a tree. It only
// displays; nothing is changed.

#include <QDialog>

#include <memory>

#include "kxplugcore/any.h"

namespace Ui {
class AnyTreeDlg;
}
class AnyTree;

class AnyTreeDlg : public QDialog {
    Q_OBJECT
public:
    AnyTreeDlg(const AnyDict& dict, QWidget* parent = nullptr);
    ~AnyTreeDlg() override;

    AnyTree* tree() const;

    // Shows the dictionary modally through the prompt layer (scripted in tests).
    static int showModal(const AnyDict& dict, QWidget* parent);

public slots:
    void onCollapse();
    void onExpand();

private:
    std::unique_ptr<Ui::AnyTreeDlg> ui;
};
