#pragma once

// The dock's look, in the dark style of the marketplace: black-green ground, bright green accents.
namespace DockStyle {

inline constexpr char kDock[] =
	"QWidget { background-color: #0b100d; color: white; font-family: 'Tahoma'; font-size: 13px;}"
	"QLabel { color: white;}"
	"QLineEdit { background-color: #151a17; border: 1px solid #3a443d; border-radius: 7px; padding: 10px; "
	"padding-left: 12px; padding-right: 12px; color: white; font-family: 'Tahoma'; font-size: 13px;}"
	"QLineEdit:focus { border: 1px solid #55ff22;}"
	"QComboBox:focus { border: 1px solid #55ff22;}"
	"QPushButton { background-color: #55ff22; color: black; border: 2px solid transparent; border-radius: 7px; "
	"padding: 8px; font-family: 'Tahoma'; font-size: 14px; font-weight: 700;}"
	"QPushButton:hover { background-color: #70ff47;}"
	"QPushButton:pressed { background-color: #42d91c;}"
	"QPushButton:disabled { background-color: #3a443d; color: #999999;}"
	"QPushButton[working=\"true\"] { background-color: #3a443d; color: #999999;}"
	"QPushButton:focus { border: 2px solid white;}";

// The keyboard's place on a button: a white ring against the dark ground, in the transparent border that
// every button of ours keeps for it, so that taking the focus moves nothing. A button with a style sheet
// of its own appends it, since its own sheet overrides the dock's.
inline constexpr char kButtonFocus[] = "QPushButton:focus { border: 2px solid white; }";

// The same ring for an edit or a chooser, in the colour of their own focus.
inline constexpr char kFieldFocus[] = "QComboBox:focus { border: 1px solid #55ff22; }";

inline constexpr char kLogoutButton[] =
	"QPushButton { background-color: #c62828; color: white; border: 2px solid transparent; border-radius: 5px; "
	"padding: 2px 8px; font-family: 'Tahoma'; font-size: 13px; font-weight: 400; }"
	"QPushButton:hover { background-color: #e53935; }"
	"QPushButton:pressed { background-color: #a51f1f; }"
	"QPushButton:disabled { background-color: #733333; color: white; }"
	"QPushButton:focus { border: 2px solid white; }";

inline constexpr char kLanguageCombo[] = "QComboBox { background-color: #151a17; color: white; border: 1px solid "
					 "#3a443d; border-radius: 5px; padding: 4px 8px; }"
					 "QComboBox:focus { border: 1px solid #55ff22; }";

inline constexpr char kBrand[] = "font-family: 'Segoe UI';font-size: 27px;font-weight: 700;color: #55ff22;";

inline constexpr char kLoginTitle[] =
	"font-family: 'Tahoma';font-size: 15px;font-weight: 600;color: #ffffff;padding: 2px 0px;";

inline constexpr char kWelcome[] = "font-family: 'Tahoma';font-size: 19px;font-weight: 700;color: white;";

}
