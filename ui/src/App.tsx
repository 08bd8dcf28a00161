// The page frame. The header, the main area and the empty state are the shell; the stores,
// the views and the panels are added by the page's own modules.
export function App() {
  return (
    <div class="app">
      <header class="header">
        <h1>dorvane</h1>
      </header>
      <div class="main-content">
        <div class="visualization">
          <div class="empty-state">
            <h2>No scan data</h2>
            <p>Enter a path and click Start Scan.</p>
          </div>
        </div>
      </div>
    </div>
  );
}
