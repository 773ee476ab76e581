#pragma once
// Connects the content facade to the screens' shared parts that show content (the event banner
// over list screens). Called once at start-up, before any screen loads; tests call it too.
void VTInstallContentHooks();
