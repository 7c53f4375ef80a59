// The text a Word view shows for a failure it caught.

/**
 * A message string (the back end's refusal, or one of this screen's own) is shown as it stands. Any
 * other failure comes from a library reading the package (the zip reader, the layout renderer), whose
 * own text is English and technical: the view shows `instead`, which says in Chinese what could not be
 * done, and the original goes to the console.
 */
export function shownFailure(error: unknown, instead: string): string {
  if (typeof error === "string" && error) return error;
  console.error(instead, error);
  return instead;
}
