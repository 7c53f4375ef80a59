// The test switch: remote automation listens only when LARKSPIRE_TEST_CDP is exactly "1".
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { automationListensWith, makeProfile, startDisplay } from "../lib/harness.mjs";

let display;
let profile;
before(async () => {
  display = await startDisplay();
  profile = makeProfile();
});
after(async () => {
  await display.stop();
  profile.remove();
});

test("any value but exactly 1 leaves the automation endpoint closed", async () => {
  for (const value of [undefined, "", "true", "01", " 1", "1 "]) {
    assert.equal(await automationListensWith(display, profile, value), false, JSON.stringify(value));
  }
  assert.equal(await automationListensWith(display, profile, "1"), true);
});
