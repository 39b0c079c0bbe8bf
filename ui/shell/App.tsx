export function App() {
  return (
    <main className="flex h-screen items-center justify-center bg-neutral-900 text-neutral-100">
      <h1 className="text-2xl">
        <i className="ri-quill-pen-line mr-2" aria-hidden="true" />
        砚舟创作
      </h1>
    </main>
  );
}
