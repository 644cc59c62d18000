#pragma once

#include <QComboBox>

// The category chooser of the catalogue: it may shrink with the narrow dock, yet asks for room for a
// readable category and opens a list wide enough for its longest one.
class CategoryComboBox : public QComboBox {
public:
	static constexpr int kMinimumWidth = 70;
	static constexpr int kPreferredWidth = 160;

	explicit CategoryComboBox(QWidget *parent = nullptr);
	~CategoryComboBox() override;

	// The base hint, at least kPreferredWidth wide.
	QSize sizeHint() const override;
	// The base hint, exactly kMinimumWidth wide whatever the items are.
	QSize minimumSizeHint() const override;
	// Opens the list at least as wide as the chooser and its longest item, but never wider than the screen.
	void showPopup() override;
};
