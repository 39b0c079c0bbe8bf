// What the style selector shows, apart from drawing it: the category tabs, the styles of a tab,
// category labels, and the token that keeps a late image analysis from filling a newer dialog.
import { styleCategories, type VisualStyle } from './styles';

export const ALL_TAB = 'all';

export interface StyleTab {
  key: string;
  label: string;
}

/** The fixed tabs, then each category of a custom style that is not one of them, in order of first appearance. */
export function styleTabs(customStyles: readonly Pick<VisualStyle, 'category'>[]): StyleTab[] {
  const tabs: StyleTab[] = styleCategories.map(({ key, label }) => ({ key, label }));
  for (const { category } of customStyles) {
    if (category && !tabs.some((tab) => tab.key === category)) tabs.push({ key: category, label: category });
  }
  return tabs;
}

export function stylesInTab<T extends Pick<VisualStyle, 'category'>>(styles: readonly T[], tab: string): T[] {
  return tab === ALL_TAB ? [...styles] : styles.filter((style) => style.category === tab);
}

/** "真人", "2D", "3D" for the built-in categories; a category of the user's own is its own label. */
export function categoryLabel(category: string): string {
  if (category === ALL_TAB) return category;
  return styleCategories.find((entry) => entry.key === category)?.label ?? category;
}

/**
 * Hands out one token per request; only the newest one is current. `cancel` makes every token
 * handed out so far stale, as when the image is removed or the dialog closes.
 */
export class LatestRequest {
  private latest = 0;

  begin(): number {
    this.latest += 1;
    return this.latest;
  }

  isCurrent(token: number): boolean {
    return token === this.latest;
  }

  cancel(): void {
    this.latest += 1;
  }
}
