import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import App from "./App.vue";

describe("App", () => {
  it("mounts the home page", () => {
    expect(mount(App).find("main.tool-home").exists()).toBe(true);
  });
});
