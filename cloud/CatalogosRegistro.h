#pragma once

namespace cloud {

class Sync;

// Puts the schedule, people, clock, user and fingerprint members in their
// positions of the run.
void registraCatalogos(Sync& sync);

} // namespace cloud
