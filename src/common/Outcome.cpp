#include "common/Outcome.h"

#include "common/Locale.h"

#include <array>
#include <utility>

StatusKind statusKindOf(const Outcome &outcome)
{
	// A cancel, an undo or nothing to do is told in the colour of work under way: the streamer chose it
	// or nothing happened, and neither is worth the colour of a success or a fault.
	static constexpr std::array<std::pair<Outcome::Kind, StatusKind>, 6> looks{{
		{Outcome::Kind::Done, StatusKind::Success},
		{Outcome::Kind::Working, StatusKind::Progress},
		{Outcome::Kind::TakenBack, StatusKind::Progress},
		{Outcome::Kind::NothingToDo, StatusKind::Progress},
		{Outcome::Kind::Refused, StatusKind::Error},
		{Outcome::Kind::Failed, StatusKind::Error},
	}};
	for (const auto &[kind, look] : looks) {
		if (kind == outcome.kind)
			return look;
	}
	return StatusKind::Error;
}

QString outcomeText(const Outcome &outcome)
{
	return outcome.key ? localeText(outcome.key) : QString();
}
