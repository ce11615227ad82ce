// Keeps the core library valid while no server area is present.
namespace orvix { int coreAnchor = 0; }
