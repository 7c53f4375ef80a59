// Lint rules of the front end: the recommended sets of ESLint, typescript-eslint and the Vue plugin;
// layout is prettier's (.prettierrc.json), so the rules that only concern layout are off.
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import vue from "eslint-plugin-vue";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "coverage/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs["flat/recommended"],
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // A parameter or binding kept only for its place in a signature is named with a leading "_".
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" },
      ],
    },
  },
  {
    // Tests declare small stand-in components beside the case that mounts them.
    files: ["**/*.test.ts"],
    rules: { "vue/one-component-per-file": "off", "vue/require-prop-types": "off" },
  },
  prettier,
);
