#pragma once

#include <QLineEdit>
#include <QString>

// A line edit that paints its own hint, aligned for the dock's language, while it is empty (focused or
// not). The typed text stays left to right in both languages.
class LumivexaLineEdit : public QLineEdit {
public:
	explicit LumivexaLineEdit(QWidget *parent = nullptr);
	~LumivexaLineEdit() override;

	// Sets the hint and repaints.
	void setHint(const QString &hint);
	const QString &hint() const { return placeholder; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QString placeholder;
};
