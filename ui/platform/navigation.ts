// Leaving the running interface for another page by a full load of the document: the interface
// starts again at `path`, so every page's in-memory state is gone and only stored values remain.
// In-app moves that keep the shell use the router instead.

export function loadDocument(path: string, location: Pick<Location, 'assign'> = window.location): void {
  location.assign(path);
}
